#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

// What the tool says to the controller, its boot loaders and the dongle, and how long it waits.
namespace qnf {

using std::chrono::milliseconds;

// Detection.
inline constexpr std::string_view kWakeCommand = "UU";
// The second wake-up: a NUL, then "U" twice, each on its own, to shake a stalled serial line.
inline constexpr std::string_view kWakeSequence[] = {std::string_view("\0", 1), "U", "U"};
inline constexpr std::string_view kEchoProbe = ".";
inline constexpr std::string_view kVersionCommand = ":e1\r";
inline constexpr std::string_view kIdentifyCommand = "I1.";
// Sets the dongle's serial line to 9600 baud, 8 data bits, 1 stop bit, no parity, no flow control.
inline constexpr std::string_view kDongleSetupCommand = "AT+UART_CUR=9600,8,1,0,0\r\n";

inline constexpr std::size_t kVersionReplyLength = 8;
inline constexpr std::size_t kIdentifyReplyLength = 2;
inline constexpr char kReplyEnd = '.';

inline constexpr milliseconds kProbeTimeout{1000};
inline constexpr milliseconds kDongleSetupTimeout{2000};
// After its serial reset the dongle may take long to pass the boot loader's answer on.
inline constexpr milliseconds kDongleIdentifyTimeout{10000};
inline constexpr milliseconds kWakePause{100};
inline constexpr milliseconds kWakeBytePause{200};
inline constexpr milliseconds kEchoSettlePause{100};

// Boot-loader programming.
// Boot loaders enter only behind ":Q", the MCU digit and this guard, so that line noise cannot
// start an erase. A family whose boot loader expects another guard gets it from the settings.
inline constexpr std::string_view kEntryGuard = "ENTR";
inline constexpr std::size_t kEntryGuardLength = 4;

// A guard is exactly four printable ASCII characters: anything else could never match, or would
// put a CR or a NUL in the middle of the entry command.
constexpr bool IsValidEntryGuard(std::string_view guard) {
  if (guard.size() != kEntryGuardLength) return false;
  for (const char c : guard) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}
static_assert(IsValidEntryGuard(kEntryGuard));
inline constexpr std::string_view kSyncCommand = "UUUUU....";
inline constexpr std::string_view kAttentionCommand = ".";
inline constexpr char kSelectCommand = 'P';
inline constexpr std::string_view kAbortCommand = "Q";
inline constexpr std::string_view kFinishCommand = "X";
inline constexpr std::size_t kDonglePieceLength = 128;

inline constexpr milliseconds kEntryTimeout{2000};
inline constexpr milliseconds kSelectTimeout{10000};
inline constexpr milliseconds kBlockTimeout{2000};
inline constexpr milliseconds kSettlePause{500};
inline constexpr milliseconds kAttentionPause{100};
inline constexpr milliseconds kSelectedPause{500};
// The dongle's serial line at 9600 baud needs this long to pass 128 characters on.
inline constexpr milliseconds kPiecePause{200};
// The large blocks take the boot loader this long to write to flash.
inline constexpr milliseconds kLargeBlockPause{200};
inline constexpr milliseconds kExitPause{100};

// After an update: how long the watching waits for the controller's power cycle, unless told.
inline constexpr milliseconds kConfirmWait{120000};

// The dongle's serial line as kDongleSetupCommand leaves it: 9600 baud, and a start bit, eight data
// bits and a stop bit to every character.
inline constexpr int kDongleBaudRate = 9600;
inline constexpr int kDongleBitsPerCharacter = 10;

// A wait in the port's unit.
constexpr std::uint32_t TimeoutMs(milliseconds wait) {
  return static_cast<std::uint32_t>(wait.count());
}

}  // namespace qnf
