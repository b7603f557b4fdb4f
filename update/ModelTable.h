#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/Translation.h"

namespace qnf {

// Why the tool will not update a controller. The messages are the user's to read.
enum class Refusal : std::uint8_t { None, NotUserUpgradeable, UseUsbLoader, NotSupported };

inline constexpr std::string_view kNotUserUpgradeableMessage =
    N_("This motor controller is not user-upgradeable.");
inline constexpr std::string_view kUseUsbLoaderMessage =
    N_("Please use the Quenlor.exe application and an USB cable connection to update the firmware");
inline constexpr std::string_view kNotSupportedMessage =
    N_("The motor controller is not supported by this version of firmware loader.");

std::string_view RefusalMessage(Refusal refusal);

// What an update needs to know about one controller model.
struct ProgrammingProfile {
  std::uint8_t MCUCount;
  std::int32_t FileLength;
  std::int32_t FlashLength;
  std::int32_t StartAddress;
  std::int32_t IDAddress;
  std::uint8_t LoaderType;

  bool operator==(const ProgrammingProfile&) const = default;
};

// Result of reading the raw model code from a detection reply.
struct ModelReading {
  std::uint8_t RawModelID = 0;  // meaningful only when refusal is None
  Refusal refusal = Refusal::None;
};

// Reads the raw model code from the reply that detection left (echo already removed).
// Boot-loader mode: byte 0. Application mode: bytes 5 and 6 as hexadecimal digits, then the
// upgrade test on bytes 2 and 3 (decimal, < 2 refuses). Needs at least 2 bytes in boot-loader
// mode and 8 in application mode. Conversion failures throw EConvertError.
ModelReading ReadModelID(bool inBootloader, std::span<const std::uint8_t> reply);

// The representative of a raw controller model code.
std::uint8_t NormalizeModelID(std::uint8_t raw);

// The representative of an image's model byte.
std::uint8_t NormalizeFileID(std::uint8_t raw);

// Result of choosing the profile for a representative model code.
struct ProfileChoice {
  std::optional<ProgrammingProfile> profile;  // set exactly when refusal is None
  Refusal refusal = Refusal::None;
};

ProfileChoice SelectProfile(std::uint8_t representative);

namespace model_table {

// An inclusive range of codes; a default range lists no code.
struct CodeRange {
  std::uint8_t First = 0xFF;
  std::uint8_t Last = 0x00;
};
constexpr CodeRange Code(std::uint8_t code) {
  return {code, code};
}
constexpr CodeRange Codes(std::uint8_t first, std::uint8_t last) {
  return {first, last};
}

// The codes one row lists, as single codes and ranges; unused places list nothing.
using CodeList = std::array<CodeRange, 5>;

constexpr bool Lists(const CodeList& codes, std::uint8_t code) {
  for (const CodeRange& range : codes) {
    if (range.First <= code && code <= range.Last) return true;
  }
  return false;
}

struct NormalizationRule {
  CodeList RawCodes;
  std::uint8_t Representative;
};

// Controller side, tried in order; the first rule that lists a code decides. 0x0D is listed
// twice on purpose: rule 2 must win over rule 3.
//
//  Rule  Raw model codes                          Representative
inline constexpr std::array<NormalizationRule, 19> kModelRules{{
    /*  1 */ {{Code(0x02), Code(0x03), Code(0x1A)}, 0x02},
    /*  2 */ {{Code(0x08), Code(0x0D)}, 0x08},
    /*  3 */ {{Codes(0x0C, 0x13)}, 0x88},
    /*  4 */ {{Codes(0x40, 0x47)}, 0x40},
    /*  5 */ {{Codes(0x20, 0x2F)}, 0x20},
    /*  6 */ {{Codes(0x30, 0x37)}, 0x30},
    /*  7 */ {{Codes(0x38, 0x3F)}, 0x38},
    /*  8 */ {{Codes(0x80, 0x87)}, 0x80},
    /*  9 */ {{Codes(0x88, 0x8F)}, 0x88},
    /* 10 */ {{Codes(0x90, 0x91)}, 0x90},
    /* 11 */ {{Codes(0x92, 0x97)}, 0x7F},
    /* 12 */ {{Codes(0x98, 0x9F)}, 0x98},
    /* 13 */ {{Codes(0xA1, 0xA3)}, 0xA1},
    /* 14 */ {{Code(0xA4)}, 0x04},
    /* 15 */ {{Codes(0xA5, 0xB4)}, 0xA5},
    /* 16 */ {{Code(0xB5), Code(0xBA)}, 0x40},
    /* 17 */ {{Code(0xB6)}, 0x05},
    /* 18 */ {{Code(0xB7), Code(0xB8)}, 0x20},
    /* 19 */ {{Codes(0xC0, 0xCF)}, 0xC0},
}};

// Image side: a shorter list, so an image byte may keep a value the controller side would map.
//
//  Rule  Image model bytes                        Representative
inline constexpr std::array<NormalizationRule, 7> kImageRules{{
    /* 1 */ {{Codes(0x80, 0x87)}, 0x80},
    /* 2 */ {{Code(0x0C), Codes(0x88, 0x8F)}, 0x88},
    /* 3 */ {{Codes(0x90, 0x97)}, 0x90},
    /* 4 */ {{Codes(0x98, 0x9F)}, 0x98},
    /* 5 */ {{Codes(0xA1, 0xA3)}, 0xA1},
    /* 6 */ {{Code(0xA4)}, 0x04},
    /* 7 */ {{Codes(0xA5, 0xB4)}, 0xA5},
}};

struct ProfileRow {
  CodeList Representatives;
  ProgrammingProfile Profile;
};

// One row per profile: the representative codes that select it, then the profile.
// clang-format off
inline constexpr std::array<ProfileRow, 10> kProfiles{{
//   Representative codes                                               MCUCount FileLength FlashLength StartAddress IDAddress LoaderType
    {{Code(0x00), Code(0x01), Code(0x80), Code(0x90), Code(0x98)},        {2,     0x5000,    0x4000,     0x200,      0x2,      1}},
    {{Code(0x02)},                                                        {1,     0x5000,    0x4000,     0x200,      0x2,      1}},
    {{Code(0x04), Code(0x05), Code(0xA0)},                                {2,     0x8000,    0x8000,     0x600,      0xE,      2}},
    {{Code(0xA1)},                                                        {1,     0x8000,    0x8000,     0x600,      0xE,      3}},
    {{Code(0x06), Code(0x07)},                                            {1,    0x10000,   0x10000,    0x1400,   0xFFE0,      5}},
    {{Code(0x09)},                                                        {1,    0x20000,   0x20000,    0x7000,   0x6FFC,      6}},
    {{Code(0x0B)},                                                        {1,     0x4000,    0x4000,     0xC00,    0xBFC,      8}},
    {{Code(0x20), Code(0x30), Code(0x38), Code(0xA5)},                    {1,    0x10000,   0x10000,     0xC00,    0xBFC,      6}},
    {{Code(0x40), Code(0xC0)},                                            {1,    0x80000,   0x80000,   0x10000,   0x7FFC,      6}},
    {{Code(0x88)},                                                        {1,    0x20000,   0x20000,    0x6000,   0x5FFC,      6}},
}};
// clang-format on

struct RefusalRow {
  CodeList Representatives;
  Refusal Reason;
};

// Representatives refused by name; every other code without a profile is not supported.
//
//  Representative codes  Refusal
inline constexpr std::array<RefusalRow, 1> kRefusals{{
    {{Code(0x0A)}, Refusal::UseUsbLoader},
}};

}  // namespace model_table

}  // namespace qnf
