#pragma once

#include <functional>
#include <string>

#include "cli/Arguments.h"
#include "protocol/FrontEnd.h"
#include "update/EngineRequest.h"
#include "update/UpdateEngine.h"

namespace qnf::cli {

// What the command line asks of the engine for the controller at `address`, but its trace and its
// image already read.
EngineRequest RequestOf(const Arguments& arguments, const std::string& address);

// Runs one command (version, update or check) for one controller on the calling thread;
// `onEngine` is told the engine while it runs (for Ctrl-C), and nullptr once it has ended. The
// engine writes the trace and the history record that the request asks for.
EngineResult RunEngineCommand(Action action, const EngineRequest& request, TFrontEnd& frontEnd,
                              const std::function<void(TUpdateEngine*)>& onEngine);

}  // namespace qnf::cli
