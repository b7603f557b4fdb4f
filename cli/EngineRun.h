#pragma once

#include <functional>

#include "cli/Arguments.h"
#include "protocol/FrontEnd.h"
#include "update/EngineRequest.h"
#include "update/UpdateEngine.h"

namespace qnf::cli {

// Runs one command (version, update or check) for one controller on the calling thread;
// `onEngine` is told the engine while it runs (for Ctrl-C), and nullptr once it has ended. The
// engine writes the trace and the history record that the request asks for.
EngineResult RunEngineCommand(Action action, const EngineRequest& request, TFrontEnd& frontEnd,
                              const std::function<void(TUpdateEngine*)>& onEngine);

}  // namespace qnf::cli
