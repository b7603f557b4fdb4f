#include "cli/EngineRun.h"

#include <memory>

#include "update/UpdateHistory.h"

namespace qnf::cli {

EngineRequest RequestOf(const Arguments& arguments, const std::string& address) {
  EngineRequest request;
  request.Address = address;
  request.Dongle = arguments.Dongle;
  request.EntryGuard = arguments.EntryGuard;
  request.Image = arguments.Image;
  if (arguments.Confirm) request.ConfirmWait = arguments.ConfirmWait;
  request.SameVersionExpected = arguments.ExpectSameVersion;
  // A replay's controller is no controller of the person's: its history says nothing of it.
  if (arguments.Command == Action::Update && !arguments.Replayed) {
    request.History = UpdateHistoryFile();
  }
  if (!arguments.Label.empty()) request.Label = arguments.Label;
  return request;
}

EngineResult RunEngineCommand(Action action, const EngineRequest& request, TFrontEnd& frontEnd,
                              const std::function<void(TUpdateEngine*)>& onEngine) {
  // The image buffer is too large for the stack of every system the tool runs on.
  const auto engine = std::make_unique<TUpdateEngine>(frontEnd);
  onEngine(engine.get());
  EngineResult result;
  switch (action) {
    case Action::Update:
      result = engine->Update(request);
      break;
    case Action::Check:
      result = engine->Check(request);
      break;
    default:
      result = engine->ShowVersion(request);
      break;
  }
  onEngine(nullptr);
  return result;
}

}  // namespace qnf::cli
