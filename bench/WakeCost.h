#pragma once

// How much dearer the engine's per-block work gets when it follows a pause instead of coming
// back to back. Types 5 and 6 do all their per-block work right after a 200 ms pause, so on a
// machine where a woken thread meets cold caches and TLBs their engine CPU time per block says
// more about the machine than about the tool; this puts a number on that.
namespace qnf::bench {

// Prints the figures; call once per process, from main.
void PrintWakeCost();

}  // namespace qnf::bench
