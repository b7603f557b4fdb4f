#pragma once

#include <string>

// How much dearer the engine's per-block work gets when it follows a pause instead of coming
// back to back. Types 5 and 6 do all their per-block work right after a 200 ms pause, so on a
// machine where a woken thread meets cold caches and TLBs their engine CPU time per block says
// more about the machine than about the tool; this puts a number on that.
namespace qnf::bench {

struct WakeCost {
  double PauseUs = 0;       // the pause itself: going to sleep and being woken
  double WarmBlockUs = 0;   // one block's work between pauses, back to back
  double WokenBlockUs = 0;  // the same right after a pause
  // What one pause adds to the engine's CPU time: its own sleep and wake-up, and the dearer
  // work after it.
  double PerPauseUs() const;
};

// Measures and prints the figures; call once per process, from main.
WakeCost MeasureWakeCost();

// One line of key=value pairs, and back.
std::string FormatWakeCost(const WakeCost& cost);
bool ParseWakeCost(const std::string& line, WakeCost& cost);

}  // namespace qnf::bench
