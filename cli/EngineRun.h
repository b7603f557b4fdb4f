#pragma once

#include <functional>
#include <string>

#include "cli/Arguments.h"
#include "protocol/FrontEnd.h"
#include "update/EngineRequest.h"
#include "update/UpdateEngine.h"

namespace qnf::cli {

// A front-end that the request tells the address and the image: it answers neither, and only the
// one piece that calls the engine, RunEngineCommand, knows that the engine still asks.
class TRequestFrontEnd : public TFrontEnd {
 public:
  std::string ControllerAddress() final { return {}; }
  std::string FirmwareFileName() final { return {}; }
};

// Runs one command (version, update or check) for one controller on the calling thread;
// `onEngine` is told the engine while it runs (for Ctrl-C), and nullptr once it has ended. The
// engine writes the trace and the history record that the request asks for.
EngineResult RunEngineCommand(Action action, const EngineRequest& request, TFrontEnd& frontEnd,
                              const std::function<void(TUpdateEngine*)>& onEngine);

}  // namespace qnf::cli
