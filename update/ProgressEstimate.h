#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace qnf {

// The time the blocks still to go will take at the pace of those done so far; empty until the
// first block is done, since before it there is no pace to go by.
std::optional<std::chrono::seconds> RemainingTime(int done, int total,
                                                  std::chrono::steady_clock::duration elapsed);

// A duration as a clock shows it: "0:07", "2:41", "1:02:05".
std::string ClockText(std::chrono::seconds time);

}  // namespace qnf
