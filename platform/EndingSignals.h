#pragma once

#include <functional>
#include <thread>

namespace qnf {

// While one lives, a request from outside to end this process (SIGTERM, SIGHUP, or SIGINT from
// Ctrl-C) first runs `cleanUp` on a thread of its own, then ends the process as the signal would
// have, so that a shell sees 128 + its number. A signal this process was started ignoring stays
// ignored. Make it before any other thread: threads inherit the signal mask that keeps these
// signals for its thread alone. On Windows it does nothing: there a child ends with its parent by
// its job object, and Ctrl-C ends the program as it always does.
class TEndingSignals {
 public:
  explicit TEndingSignals(std::function<void()> cleanUp);
  // Puts back the signal mask; a signal that came meanwhile is then handled as before.
  ~TEndingSignals();
  TEndingSignals(const TEndingSignals&) = delete;
  TEndingSignals& operator=(const TEndingSignals&) = delete;

 private:
  std::function<void()> CleanUp;
  std::jthread Waiter;
};

}  // namespace qnf
