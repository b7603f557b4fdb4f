#include "platform/EndingSignals.h"

#include <pthread.h>
#include <signal.h>

#include <array>
#include <cerrno>
#include <chrono>

namespace qnf {
namespace {

constexpr std::array kEndingSignals{SIGTERM, SIGHUP, SIGINT};
// How soon the waiting thread sees that it may stop.
constexpr std::chrono::milliseconds kStopPoll{50};

// The ending signals this process was not started ignoring (a shell's background job ignores
// SIGINT).
sigset_t Handled() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : kEndingSignals) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
      sigaddset(&signals, signal);
    }
  }
  return signals;
}

// Ends the process with `signal` as if nobody had handled it.
[[noreturn]] void EndBy(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  // Not reached: the default action of every ending signal ends the process.
  _exit(128 + signal);
}

}  // namespace

TEndingSignals::TEndingSignals(std::function<void()> cleanUp) : CleanUp(std::move(cleanUp)) {
  const sigset_t signals = Handled();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  Waiter = std::jthread([this, signals](std::stop_token stop) {
    const timespec poll{0, std::chrono::nanoseconds(kStopPoll).count()};
    while (!stop.stop_requested()) {
      const int signal = sigtimedwait(&signals, nullptr, &poll);
      if (signal > 0) {
        CleanUp();
        EndBy(signal);
      }
    }
  });
}

TEndingSignals::~TEndingSignals() {
  Waiter.request_stop();
  Waiter.join();
  const sigset_t signals = Handled();
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace qnf
