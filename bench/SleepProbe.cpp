/*
 * Records when threads that merely sleep were woken late, as a measure of delays the machine
 * imposed. The constructor starts one thread per CPU this process may use, and each writes to its
 * own list without a lock. LongestGapNs reads those lists, so Stop must have joined the threads
 * first.
 */
#include "bench/SleepProbe.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>

namespace qnf::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTick{5};
// Wake-ups closer than this are not kept: the table shows freezes of many milliseconds.
constexpr std::chrono::milliseconds kLate{10};

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

}  // namespace

SleepProbe::SleepProbe() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  // Every list is in place before a thread writes to its own.
  LateWakeUps.resize(cpus.size());
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    // The thread keeps a reference into LateWakeUps, which must not be resized while it runs.
    Threads.emplace_back([this, cpu = cpus[i], &gaps = LateWakeUps[i]] { Run(cpu, gaps); });
  }
}

SleepProbe::~SleepProbe() {
  Stop();
}

void SleepProbe::Stop() {
  Stopping = true;
  for (std::thread& thread : Threads) {
    // A joined thread is no longer joinable, so the destructor can call Stop again.
    if (thread.joinable()) thread.join();
  }
}

void SleepProbe::Run(int cpu, std::vector<Gap>& lateWakeUps) {
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(cpu, &only);
  pthread_setaffinity_np(pthread_self(), sizeof only, &only);
  const std::int64_t late = std::chrono::nanoseconds(kLate).count();
  std::int64_t last = NowNs();
  while (!Stopping) {
    std::this_thread::sleep_for(kTick);
    const std::int64_t now = NowNs();
    // The gap includes the 5 ms sleep itself.
    if (now - last > late) lateWakeUps.push_back({last, now});
    last = now;
  }
}

std::int64_t SleepProbe::LongestGapNs(std::int64_t from, std::int64_t to) const {
  std::int64_t longest = 0;
  for (const std::vector<Gap>& gaps : LateWakeUps) {
    for (const Gap& gap : gaps) {
      // Clips the gap to the window: 100 to 130 within 110 to 200 counts 20. A gap outside gives a
      // negative number, which never beats the 0.
      longest = std::max(longest, std::min(gap.To, to) - std::max(gap.From, from));
    }
  }
  return longest;
}

}  // namespace qnf::bench
