#include "cli/InterruptWatcher.h"

#include <atomic>
#include <chrono>
#include <csignal>

namespace qnf::cli {
namespace {

// How soon a Ctrl-C is acted on.
constexpr std::chrono::milliseconds kWatchInterval{50};

constexpr auto kRefusedWhileFlashing =
    "Ctrl-C refused: the flash is being programmed, and stopping now would leave the controller "
    "without firmware. The update goes on.";

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
std::atomic<bool> Interrupted{false};

extern "C" void OnInterrupt(int) {
  Interrupted = true;
  // Some systems put the default handling back before calling a handler; a second Ctrl-C
  // during programming must find this one still in place.
  std::signal(SIGINT, OnInterrupt);
}

}  // namespace

TInterruptWatcher::TInterruptWatcher(TUpdateEngine& engine, TConsoleFrontEnd& frontEnd)
    : Engine(engine), FrontEnd(frontEnd) {
  Interrupted = false;
  std::signal(SIGINT, OnInterrupt);
  Watcher = std::jthread([this](std::stop_token stop) { Watch(stop); });
}

TInterruptWatcher::~TInterruptWatcher() {
  Watcher.request_stop();
  Watcher.join();
  std::signal(SIGINT, SIG_DFL);
}

void TInterruptWatcher::Watch(std::stop_token stop) {
  bool refusalShown = false;
  while (!stop.stop_requested()) {
    if (Interrupted.exchange(false)) {
      // Detection or the version query ends at its next wait; flash programming goes on.
      if (!Engine.RequestStopUnlessCritical() && !refusalShown) {
        FrontEnd.Notice(kRefusedWhileFlashing);
        refusalShown = true;
      }
    }
    std::this_thread::sleep_for(kWatchInterval);
  }
}

}  // namespace qnf::cli
