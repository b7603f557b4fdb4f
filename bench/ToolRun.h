#pragma once

#include <cstdint>
#include <string>

// One update by the tool, in a process of its own so that its CPU time and peak memory are the
// tool's alone: the window, the click on "&Update", and the figures of that click.
namespace qnf::bench {

struct ToolRunRequest {
  std::string ImagePath;
  bool DongleTicked = false;
  unsigned TimeLimitSeconds = 0;  // the process ends itself past this; 0: no limit
};

struct ToolRunResult {
  bool Completed = false;         // "Update Complete. Turn off power." and no message box
  std::string Status;             // the status line afterwards
  std::string Boxes;              // every message box, "title: text", joined by " | "
  std::int64_t WallNs = 0;        // the click, from press to return
  std::int64_t WindowCpuNs = 0;   // the window's thread over the click
  std::int64_t ProcessCpuNs = 0;  // every thread of the process, user and system
  // The longest stretch of the click in which the window's thread handled no event: the largest
  // gap between ticks of a 5 ms timer, counting from the click and up to the command's end.
  std::int64_t LongestFreezeNs = 0;
  // Within that gap: the window thread's CPU time, and the time it was ready to run but waited
  // for a CPU (-1 where the kernel keeps no scheduler statistics).
  std::int64_t FreezeRanNs = 0;
  std::int64_t FreezeQueuedNs = -1;
  // When that gap began and ended, in nanoseconds of std::chrono::steady_clock.
  std::int64_t FreezeFromNs = 0;
  std::int64_t FreezeToNs = 0;
  // The engine's thread from the first progress text to the last: block transfer alone,
  // without detection, the image read and set-up.
  std::int64_t TransferCpuNs = 0;
  std::int64_t TransferBlocks = 0;  // progress texts after the first
  std::int64_t RssBeforeKiB = 0;    // resident set just before the click
  std::int64_t PeakRssKiB = 0;      // the process's peak resident set
};

// Runs the update and returns its figures; call once per process, from main.
ToolRunResult RunToolUpdate(const ToolRunRequest& request);

// One line of key=value pairs, and back.
std::string FormatResult(const ToolRunResult& result);
bool ParseResult(const std::string& line, ToolRunResult& result);

}  // namespace qnf::bench
