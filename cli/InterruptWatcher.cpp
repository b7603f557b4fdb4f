#include "cli/InterruptWatcher.h"

#include <atomic>
#include <chrono>
#include <csignal>

#include "platform/Translation.h"

namespace qnf::cli {
namespace {

// How soon a Ctrl-C is acted on.
constexpr std::chrono::milliseconds kWatchInterval{50};
// A key held down repeats Ctrl-C many times a second; the refusal is said at most this often, the
// presses in between answered together by the next one.
constexpr std::chrono::seconds kRefusalInterval{1};

constexpr auto kRefusedWhileFlashing =
    N_("Ctrl-C refused: the flash is being programmed, and stopping now would leave the controller "
       "without firmware. The update goes on.");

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
    : TInterruptWatcher([&engine] { return engine.RequestStopUnlessCritical(); },
                        [&frontEnd](std::string_view text) { frontEnd.Notice(text); }) {}

TInterruptWatcher::TInterruptWatcher(std::function<TUpdateEngine::Stretch()> stop,
                                     std::function<void(std::string_view)> notice)
    : Stop(std::move(stop)), Notice(std::move(notice)) {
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
  using Clock = std::chrono::steady_clock;
  bool refusalOwed = false;
  Clock::time_point lastRefusal = Clock::now() - kRefusalInterval;
  while (!stop.stop_requested()) {
    // Detection or the version query ends at its next wait; flash programming goes on. Once
    // programming has ended its outcome follows at once, whatever was pressed.
    if (Interrupted.exchange(false) && Stop() == TUpdateEngine::Stretch::Programming) {
      refusalOwed = true;
    }
    if (refusalOwed && Clock::now() - lastRefusal >= kRefusalInterval) {
      Notice(Tr(kRefusedWhileFlashing));
      lastRefusal = Clock::now();
      refusalOwed = false;
    }
    std::this_thread::sleep_for(kWatchInterval);
  }
  // A Ctrl-C refused in the last second is answered all the same, however the update ended.
  if (refusalOwed) Notice(Tr(kRefusedWhileFlashing));
}

}  // namespace qnf::cli
