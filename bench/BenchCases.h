#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The update benchmark's cases: one row per programming profile, written from the controller
// table independently of the tool, plus the link each case runs over.
namespace qnf::bench {

using std::chrono::milliseconds;

enum class Link : std::uint8_t {
  Direct,  // no echo, no dongle
  Echo,    // the link returns every command ahead of its reply
  Dongle,  // through the dongle: the box is ticked, large blocks go out in 128-character pieces
};

struct Profile {
  const char* Name;        // the first representative code of the row
  std::uint8_t RawCode;    // what the controller reports
  bool BootLoader;         // the controller waits in its boot loader (else: application)
  std::uint8_t ImageByte;  // the image's model byte
  int McuCount;
  std::int32_t FileLength;
  std::int32_t FlashLength;
  std::int32_t StartAddress;
  std::int32_t IDAddress;
  std::uint8_t LoaderType;
  std::int32_t BlockSize;
};

// Raw codes and modes are mixed on purpose, so that both detection paths and the
// normalisation of both model bytes take part.
inline constexpr std::array<Profile, 10> kProfiles{{
    // Name   raw   boot   image MCUs FileLength FlashLength Start    IDAddress type block
    {"0x00", 0x80, false, 0x83, 2, 0x5000, 0x4000, 0x200, 0x2, 1, 16},
    {"0x02", 0x1A, true, 0x02, 1, 0x5000, 0x4000, 0x200, 0x2, 1, 16},
    {"0x04", 0xA4, false, 0x04, 2, 0x8000, 0x8000, 0x600, 0xE, 2, 64},
    {"0xA1", 0xA3, true, 0xA2, 1, 0x8000, 0x8000, 0x600, 0xE, 3, 64},
    {"0x06", 0x06, false, 0x06, 1, 0x10000, 0x10000, 0x1400, 0xFFE0, 5, 1024},
    {"0x09", 0x09, true, 0x09, 1, 0x20000, 0x20000, 0x7000, 0x6FFC, 6, 512},
    {"0x0B", 0x0B, false, 0x0B, 1, 0x4000, 0x4000, 0xC00, 0xBFC, 8, 64},
    {"0x20", 0x3A, true, 0x38, 1, 0x10000, 0x10000, 0xC00, 0xBFC, 6, 512},
    {"0x40", 0x40, false, 0x40, 1, 0x80000, 0x80000, 0x10000, 0x7FFC, 6, 512},
    {"0x88", 0x8C, true, 0x0C, 1, 0x20000, 0x20000, 0x6000, 0x5FFC, 6, 512},
}};

static_assert([] {
  for (const Profile& p : kProfiles) {
    if (p.StartAddress % p.BlockSize != 0 || p.FlashLength % p.BlockSize != 0) return false;
    if (p.FlashLength > p.FileLength || p.StartAddress >= p.FlashLength - 4) return false;
  }
  return true;
}());

struct Case {
  const Profile* Row;
  Link Via;
};

constexpr std::string_view LinkSuffix(Link link) {
  switch (link) {
    case Link::Echo:
      return "+echo";
    case Link::Dongle:
      return "+dongle";
    case Link::Direct:
      break;
  }
  return "";
}

inline std::string CaseName(const Case& c) {
  return std::string(c.Row->Name) + std::string(LinkSuffix(c.Via));
}

constexpr bool PauseDominated(const Profile& p) {
  return p.LoaderType == 5 || p.LoaderType == 6;
}

// Every block from StartAddress to FlashLength goes out: the images carry data up to the end.
constexpr std::int32_t BlocksPerMcu(const Profile& p) {
  return (p.FlashLength - p.StartAddress) / p.BlockSize;
}

// The 200 ms pauses of one block of types 5 and 6: one per block, or one per 128-character piece
// through the dongle (a block's bytes go out as two hex characters each).
constexpr std::int64_t PausesPerBlock(const Case& c) {
  if (!PauseDominated(*c.Row)) return 0;
  return c.Via == Link::Dongle ? 2 * c.Row->BlockSize / 128 : 1;
}

// The pauses and waits a run cannot do without, given how the simulator answers (it answers the
// wake-up "UU" with ".", and every entry, sync, select, block and finish at once).
//   detection: 100 ms after "UU"; 100 ms after the echo probe; unless the link echoes (and so
//     answers every probe at once), the echo probe's whole 1000 ms read wait, and for a boot
//     loader, which leaves ":e1" unanswered, another 1000 ms.
//   through the dongle: a boot loader's first "I1." goes unheard (1000 ms), then the dongle's
//     set-up is answered and "I1." again; an application's first select goes unheard (10000 ms).
//   programming: 500 ms after entry; per MCU 2 x 100 ms attention and 500 ms after the select;
//     types 5 and 6: 200 ms per block, or per 128-character piece through the dongle; 100 ms
//     on the way out.
// Round trips are not part of it.
constexpr milliseconds ProtocolFloor(const Case& c) {
  const Profile& p = *c.Row;
  milliseconds floor{100 + 100};
  if (c.Via != Link::Echo) floor += milliseconds{p.BootLoader ? 2000 : 1000};
  if (c.Via == Link::Dongle) floor += milliseconds{p.BootLoader ? 1000 : 10000};

  floor += milliseconds{500 + 100};
  const std::int64_t blocks = BlocksPerMcu(p);
  for (int mcu = 1; mcu <= p.McuCount; ++mcu) {
    floor += milliseconds{2 * 100 + 500};
    floor += milliseconds{200 * blocks * PausesPerBlock(c)};
  }
  return floor;
}

// What a full run covers. Through the dongle, types 5 and 6 take minutes of piece pauses each
// and run on request only.
inline constexpr std::array<std::string_view, 13> kDefaultCases{
    "0x00", "0x02", "0x04", "0xA1",      "0x06",      "0x09",       "0x0B",
    "0x20", "0x40", "0x88", "0x04+echo", "0x09+echo", "0x0B+dongle"};

}  // namespace qnf::bench
