#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace qnf::driver {

// Asks a window for its text every few milliseconds from a thread of its own, as a person's
// clicks and the system's repaints keep asking, and keeps the longest wait for an answer. An
// unanswered question counts as the message limit.
class TResponseProbe {
 public:
  explicit TResponseProbe(HWND window);
  ~TResponseProbe();
  TResponseProbe(const TResponseProbe&) = delete;
  TResponseProbe& operator=(const TResponseProbe&) = delete;

  std::chrono::milliseconds Longest() const;
  // When the longest wait began, from the probe's start.
  std::chrono::milliseconds LongestAt() const;
  int Asked() const { return Questions; }
  // For a failure message: the longest wait, when it began and how many questions were asked.
  std::string Report() const;

 private:
  void Ask(HWND window);

  std::atomic<bool> Stopping{false};
  const std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
  std::atomic<long long> LongestMicroseconds{0};
  std::atomic<long long> LongestAtMicroseconds{0};
  std::atomic<int> Questions{0};
  std::thread Asker;
};

}  // namespace qnf::driver
