#include "cli/EngineCommands.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "cli/Commands.h"
#include "cli/ConsoleFrontEnd.h"
#include "cli/EngineRun.h"
#include "cli/ExitStatus.h"
#include "cli/HelpText.h"
#include "cli/InterruptWatcher.h"
#include "cli/JsonFrontEnd.h"
#include "cli/JsonReports.h"
#include "cli/Refusal.h"
#include "cli/ReportStatus.h"
#include "cli/Reports.h"
#include "cli/SystemNames.h"
#include "cli/Terminal.h"
#include "platform/Translation.h"
#include "protocol/CommandOutcome.h"
#include "trace/PortTrace.h"
#include "transport/ComPort.h"
#include "update/ImageFile.h"
#include "update/ProgrammingPlan.h"
#include "update/UpdateEngine.h"
#include "update/UpdateHistory.h"

namespace qnf::cli {
namespace {

// What a command asks of the engine.
using EngineStep = EngineResult (TUpdateEngine::*)(const EngineRequest& request);
// What a command's JSON object adds of its own once the engine has ended it.
using JsonFields = nlohmann::json (*)(const Arguments& arguments, const EngineResult& result,
                                      const TJsonFrontEnd& frontEnd);

CommandEnding EndingOf(const EngineResult& result) {
  if (result.Ready) return {kReportSuccessStatus, ReportSuccessName(ReportSuccess::ReadyToUpdate)};
  return EndingOfOutcome(result.Outcome);
}

// What check found, once every check has passed.
CheckedController CheckedControllerOf(const EngineResult& result, bool dongle) {
  CheckedController controller;
  controller.BootLoader = result.BootLoader;
  controller.RawModel = result.RawModel.value_or(0);
  controller.Model = result.Model.value_or(0);
  controller.Profile = result.Profile;
  const std::size_t length = static_cast<std::size_t>(std::max(result.Profile.FileLength, 0));
  if (result.Image && result.Image->Bytes.size() >= length) {
    controller.Plan =
        PlanProgramming(controller.Profile, std::span(result.Image->Bytes).first(length));
  }
  controller.Dongle = dongle;
  controller.Sha256 = result.ImageSha256;
  return controller;
}

// The command line as the person typed it, in a normal order, for the trace's header.
std::string TraceTitle(const Arguments& arguments) {
  const CommandRow& command = *CommandOf(arguments.Command);
  std::string title = std::string(kProgramName) + " " + std::string(command.Word);
  if (!command.ImageUse.empty()) title += " " + arguments.Image;
  title += " --address " + arguments.Address;
  if (arguments.Dongle) title += " --dongle";
  if (arguments.Confirm) {
    title += " --confirm --confirm-wait " + std::to_string(arguments.ConfirmWait.count());
    if (arguments.ExpectSameVersion) title += " --expect-same-version";
  }
  return title;
}

nlohmann::json VersionFields(const Arguments& /*arguments*/, const EngineResult& result,
                             const TJsonFrontEnd& frontEnd) {
  const bool shown = result.Outcome == CommandOutcome::VersionShown;
  nlohmann::json fields;
  fields["boot_loader"] = shown ? nlohmann::json(result.BootLoader) : nullptr;
  // In its boot loader a controller has no version to give; the text says it is ready instead.
  fields["version"] = shown && !result.BootLoader && !frontEnd.Texts().empty()
                          ? nlohmann::json(frontEnd.Texts().back())
                          : nullptr;
  return fields;
}

nlohmann::json UpdateFields(const Arguments& arguments, const EngineResult& result,
                            const TJsonFrontEnd& frontEnd) {
  const auto textOrNull = [](const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
  };
  nlohmann::json fields;
  // What the controller ran when the update found it: nothing from a boot loader.
  fields["version_before"] = textOrNull(result.VersionBefore);
  fields["version_after"] = textOrNull(result.VersionAfter);
  // Only with --confirm: what the watching of the power cycle said, its ending last.
  if (arguments.Confirm) fields["confirmation"] = frontEnd.Confirmations();
  return fields;
}

std::string EngineCommandJson(const Arguments& arguments, const EngineResult& result,
                              const TJsonFrontEnd& frontEnd, JsonFields fields) {
  const CommandEnding ending = EndingOf(result);
  const CommandRow& command = *CommandOf(arguments.Command);
  nlohmann::json object = JsonEnvelope(command.Word, ending.Status, ending.Name, frontEnd.Errors(),
                                       arguments.TraceFile);
  object["texts"] = frontEnd.Texts();
  // The image as the command read it, whether or not it fits.
  if (!command.ImageUse.empty()) {
    object["sha256"] =
        result.ImageSha256 ? nlohmann::json(*result.ImageSha256) : nlohmann::json(nullptr);
  }
  if (fields) object.update(fields(arguments, result, frontEnd));
  if (result.Ready)
    object.update(CheckedControllerJson(CheckedControllerOf(result, arguments.Dongle)));
  return JsonLine(object);
}

int RefuseTraceFile(const Arguments& arguments) {
  return RefuseCommandLine(
      {TextFor(arguments.Json,
               UserText([&] { return Tr("cannot open the trace file {1}", arguments.TraceFile); })),
       arguments.Json});
}

int RunOnEngine(const Arguments& arguments, EngineStep step, JsonFields fields = nullptr) {
  EngineRequest request = RequestOf(arguments, arguments.Address);
  if (!arguments.TraceFile.empty()) request.Trace = FilePathOf(arguments.TraceFile);
  request.TraceTitle = TraceTitle(arguments);
  // A trace asked for is never missing: one that cannot be made refuses the command.
  if (!arguments.TraceFile.empty() && !request.Trace) return RefuseTraceFile(arguments);
  // With --json the texts are kept for one object at the end.
  const auto frontEndHeld = arguments.Json ? std::make_unique<TJsonFrontEnd>(arguments)
                                           : std::make_unique<TConsoleFrontEnd>(
                                                 arguments, stdout, stderr, IsTerminal(stdout));
  TConsoleFrontEnd& frontEnd = *frontEndHeld;
  // The image buffer is too large for the stack of every system the tool runs on.
  const auto engine = std::make_unique<TUpdateEngine>(frontEnd);
  frontEnd.FollowMcuCount([&engine] { return engine->McuCount(); });
  EngineResult result;
  {
    TInterruptWatcher watcher(*engine, frontEnd);
    const EnglishForJson english(arguments.Json);
    result = ((*engine).*step)(request);
  }
  if (result.TraceUnwritable) return RefuseTraceFile(arguments);
  if (result.HistoryFailure) {
    const std::u8string name = request.History->u8string();
    frontEnd.Notice(Tr("Warning: the update is not recorded in the history \"{1}\": {2}",
                       std::string(name.begin(), name.end()), *result.HistoryFailure));
  }
  frontEnd.Finish();
  const CommandEnding ending = EndingOf(result);
  if (result.Outcome == CommandOutcome::Stopped) frontEnd.Notice(Tr("Stopped."));
  if (arguments.Json) {
    WriteText(stdout, EngineCommandJson(arguments, result,
                                        static_cast<const TJsonFrontEnd&>(frontEnd), fields));
  } else if (result.Ready) {
    WriteText(stdout, CheckReport(CheckedControllerOf(result, arguments.Dongle)));
  }
  return ending.Status;
}

}  // namespace

int RunVersion(const Arguments& arguments) {
  return RunOnEngine(arguments, &TUpdateEngine::ShowVersion, VersionFields);
}

int RunUpdate(const Arguments& arguments) {
  return RunOnEngine(arguments, &TUpdateEngine::Update, UpdateFields);
}

int RunCheck(const Arguments& arguments) {
  return RunOnEngine(arguments, &TUpdateEngine::Check);
}

}  // namespace qnf::cli
