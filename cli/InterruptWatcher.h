#pragma once

#include <functional>
#include <string_view>
#include <thread>

#include "cli/ConsoleFrontEnd.h"
#include "update/UpdateEngine.h"

namespace qnf::cli {

// Ctrl-C while the engine runs a command. Detection and the version query end at their next wait,
// leaving nothing half-sent; during flash programming a stop would leave the controller without
// firmware, so Ctrl-C is refused there, with a word on standard error why every time, lest a
// person pressing again think the program hangs; once programming has ended, its outcome is
// reported and the program ends as it would have without Ctrl-C. The signal handler only raises a
// flag: a thread of its own acts on it, since the engine may not be called from a handler.
class TInterruptWatcher {
 public:
  TInterruptWatcher(TUpdateEngine& engine, TConsoleFrontEnd& frontEnd);
  // The same for several engines at once: `stop` asks each one running to stop unless it must
  // not, and says Programming when one of them is programming; `notice` says the refusal, once
  // for all of them.
  TInterruptWatcher(std::function<TUpdateEngine::Stretch()> stop,
                    std::function<void(std::string_view)> notice);
  // Puts the default handling of Ctrl-C back.
  ~TInterruptWatcher();
  TInterruptWatcher(const TInterruptWatcher&) = delete;
  TInterruptWatcher& operator=(const TInterruptWatcher&) = delete;

 private:
  void Watch(std::stop_token stop);

  const std::function<TUpdateEngine::Stretch()> Stop;
  const std::function<void(std::string_view)> Notice;
  std::jthread Watcher;
};

}  // namespace qnf::cli
