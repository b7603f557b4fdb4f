#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// Threads that only sleep 5 ms at a time, one held on each CPU, noting every wake-up that came
// late. When the host holds up a virtual CPU, the probe on it is held up as much as any thread of
// the tool that runs there; a freeze of the tool's own making does not delay them: a reference
// for the window's longest freeze.
namespace qnf::bench {

class SleepProbe {
 public:
  SleepProbe();
  ~SleepProbe();
  SleepProbe(const SleepProbe&) = delete;
  SleepProbe& operator=(const SleepProbe&) = delete;

  void Stop();
  // After Stop: the longest stretch within [from, to] in which some probe waited for its
  // wake-up, both in nanoseconds of std::chrono::steady_clock, which every process shares.
  std::int64_t LongestGapNs(std::int64_t from, std::int64_t to) const;

 private:
  struct Gap {
    std::int64_t From = 0;
    std::int64_t To = 0;
  };
  void Run(int cpu, std::vector<Gap>& lateWakeUps);

  std::atomic<bool> Stopping{false};
  std::vector<std::vector<Gap>> LateWakeUps;  // one list per probe
  std::vector<std::thread> Threads;
};

}  // namespace qnf::bench
