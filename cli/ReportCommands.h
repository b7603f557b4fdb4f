#pragma once

#include <string>
#include <string_view>

#include "cli/Arguments.h"
#include "cli/JsonFrontEnd.h"
#include "cli/Reports.h"
#include "update/UpdateEngine.h"

namespace qnf::cli {

// `models` and `inspect`, answered from the model table and the image alone: they open no port.
// Each writes its report, or its JSON object, and returns the exit status.
int RunModels(const Arguments& arguments);
int RunInspect(const Arguments& arguments);

// How a command that the engine ran ends: its exit status and the status's name. `ready` is what
// CheckUpdate returned.
struct CommandEnding {
  int Status;
  std::string_view Name;
};
CommandEnding EndingOf(const TUpdateEngine& engine, bool ready);

// What check found, read from the engine once CheckUpdate has passed.
CheckedController CheckedControllerOf(const TUpdateEngine& engine, bool dongle);

// The one object of `version --json` and `check --json`.
std::string EngineCommandJson(const Arguments& arguments, const TUpdateEngine& engine, bool ready,
                              const TJsonFrontEnd& frontEnd);

// A refused command line, for --json.
std::string UsageErrorJson(const UsageError& error);

}  // namespace qnf::cli
