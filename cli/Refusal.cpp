/*
 * Reports a command line that cannot be run, as one JSON object or as an error with the usage
 * text, and returns the bad-usage status in both cases.
 */
#include "cli/Refusal.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/ExitStatus.h"
#include "cli/HelpText.h"
#include "cli/JsonReports.h"
#include "cli/Terminal.h"
#include "platform/Translation.h"
#include "protocol/CommandOutcome.h"

namespace qnf::cli {
namespace {

std::string UsageErrorJson(const UsageError& error) {
  nlohmann::json object = JsonEnvelope({}, kBadUsageStatus, OutcomeName(CommandOutcome::None),
                                       {{error.Message, {}}}, {});
  // Replaces the empty word given to the envelope: null says that no command was accepted.
  object["command"] = nullptr;
  return JsonLine(object);
}

}  // namespace

int RefuseCommandLine(const UsageError& refusal) {
  if (refusal.Json) {
    WriteText(stdout, UsageErrorJson(refusal));
  } else {
    WriteText(stderr, Tr("Error: {1}", refusal.Message) + "\n" + UsageText());
  }
  return kBadUsageStatus;
}

}  // namespace qnf::cli
