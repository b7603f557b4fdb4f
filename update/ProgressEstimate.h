#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Translation.h"

namespace qnf {

// The time the blocks still to go will take at the pace of those done so far; empty until the
// first block is done, since before it there is no pace to go by.
std::optional<std::chrono::seconds> RemainingTime(int done, int total,
                                                  std::chrono::steady_clock::duration elapsed);

// The status line while an MCU is programmed: "42% of MCU 1". A screen reader's announcements
// read the numbers back from it in whatever language it was written.
// xgettext:no-c-format
inline constexpr std::string_view kMcuProgressText = N_("{1}% of MCU {2}");
inline std::string McuProgressText(int percent, int mcu) {
  return Tr(kMcuProgressText, percent, mcu);
}

// A duration as a clock shows it: "0:07", "2:41", "1:02:05".
std::string ClockText(std::chrono::seconds time);

}  // namespace qnf
