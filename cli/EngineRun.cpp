#include "cli/EngineRun.h"

#include <memory>

namespace qnf::cli {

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
