#include "cli/EngineCommands.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "cli/Commands.h"
#include "cli/ConsoleFrontEnd.h"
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
#include "protocol/CommandOutcome.h"
#include "transport/ComPort.h"
#include "transport/PortTrace.h"
#include "update/ImageFile.h"
#include "update/ProgrammingPlan.h"
#include "update/UpdateEngine.h"
#include "update/UpdateHistory.h"

namespace qnf::cli {
namespace {

// What a command asks of the engine; true when check found the controller ready to update.
using EngineStep = bool (*)(TUpdateEngine& engine);
// What a command's JSON object adds of its own once the engine has ended it.
using JsonFields = nlohmann::json (*)(const TUpdateEngine& engine, const TJsonFrontEnd& frontEnd);

CommandEnding EndingOf(const TUpdateEngine& engine, bool ready) {
  if (ready) return {kReportSuccessStatus, ReportSuccessName(ReportSuccess::ReadyToUpdate)};
  return EndingOfOutcome(engine.Outcome);
}

// What check found, read from the engine once CheckUpdate has passed.
CheckedController CheckedControllerOf(const TUpdateEngine& engine, bool dongle,
                                      const std::optional<std::string>& sha256) {
  CheckedController controller;
  controller.BootLoader = engine.MCInBootloaderStatus;
  controller.RawModel = engine.RawModelID;
  controller.Model = engine.ModelID;
  controller.Profile = engine.Profile();
  controller.Plan = PlanProgramming(
      controller.Profile,
      std::span(engine.DataBuffer).first(static_cast<std::size_t>(engine.FileLength)));
  controller.Dongle = dongle;
  controller.Sha256 = sha256;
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

nlohmann::json VersionFields(const TUpdateEngine& engine, const TJsonFrontEnd& frontEnd) {
  const bool shown = engine.Outcome == CommandOutcome::VersionShown;
  nlohmann::json fields;
  fields["boot_loader"] = shown ? nlohmann::json(engine.MCInBootloaderStatus) : nullptr;
  // In its boot loader a controller has no version to give; the text says it is ready instead.
  fields["version"] = shown && !engine.MCInBootloaderStatus && !frontEnd.Texts().empty()
                          ? nlohmann::json(frontEnd.Texts().back())
                          : nullptr;
  return fields;
}

nlohmann::json UpdateFields(const TUpdateEngine& engine, const TJsonFrontEnd& frontEnd) {
  const auto textOrNull = [](const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
  };
  nlohmann::json fields;
  // What the controller ran when the update found it: nothing from a boot loader.
  fields["version_before"] = textOrNull(engine.VersionBefore);
  fields["version_after"] = textOrNull(engine.VersionAfter);
  // Only with --confirm: what the watching of the power cycle said, its ending last.
  if (engine.ConfirmWait > std::chrono::milliseconds::zero()) {
    fields["confirmation"] = frontEnd.Confirmations();
  }
  return fields;
}

std::string EngineCommandJson(const Arguments& arguments, const TUpdateEngine& engine, bool ready,
                              const TJsonFrontEnd& frontEnd, JsonFields fields,
                              const TraceHeader& inputs) {
  const CommandEnding ending = EndingOf(engine, ready);
  const CommandRow& command = *CommandOf(arguments.Command);
  nlohmann::json object = JsonEnvelope(command.Word, ending.Status, ending.Name, frontEnd.Errors(),
                                       arguments.TraceFile);
  object["texts"] = frontEnd.Texts();
  // The image as the command found it at its start, whether or not it fits.
  if (!command.ImageUse.empty()) {
    object["sha256"] =
        inputs.ImageSha256 ? nlohmann::json(*inputs.ImageSha256) : nlohmann::json(nullptr);
  }
  if (fields) object.update(fields(engine, frontEnd));
  if (ready) {
    object.update(
        CheckedControllerJson(CheckedControllerOf(engine, arguments.Dongle, inputs.ImageSha256)));
  }
  return JsonLine(object);
}

// An update that reached the controller leaves its record in the history, labelled with
// --label; one that cannot be written is a warning, never the update's failure.
void RecordInHistory(const Arguments& arguments, const TUpdateEngine& engine,
                     const TraceHeader& inputs, const UpdateStart& started,
                     TConsoleFrontEnd& frontEnd) {
  std::filesystem::path trace;
  if (const auto path = FilePathOf(arguments.TraceFile); path && !arguments.TraceFile.empty()) {
    std::error_code unknown;
    trace = std::filesystem::absolute(*path, unknown);
  }
  const std::optional<std::string> label =
      arguments.Label.empty() ? std::nullopt : std::optional<std::string>(arguments.Label);
  const std::filesystem::path file = UpdateHistoryFile();
  if (const auto failure = RecordUpdate(file, engine, inputs, started, trace, label)) {
    const std::u8string name = file.u8string();
    frontEnd.Notice("Warning: the update is not recorded in the history \"" +
                    std::string(name.begin(), name.end()) + "\": " + *failure);
  }
}

int RunOnEngine(const Arguments& arguments, EngineStep step, JsonFields fields = nullptr) {
  // Opened before anything is sent, so that a trace asked for is never missing.
  std::ofstream traceFile;
  std::optional<TPortTrace> trace;
  if (!arguments.TraceFile.empty()) {
    if (const auto path = FilePathOf(arguments.TraceFile)) {
      traceFile.open(*path, std::ios::binary | std::ios::trunc);
    }
    if (!traceFile.is_open()) {
      return RefuseCommandLine(
          {"cannot open the trace file " + arguments.TraceFile, arguments.Json});
    }
    trace.emplace(traceFile);
  }

  // With --json the texts are kept for one object at the end.
  const auto frontEndHeld = arguments.Json ? std::make_unique<TJsonFrontEnd>(arguments)
                                           : std::make_unique<TConsoleFrontEnd>(
                                                 arguments, stdout, stderr, IsTerminal(stdout));
  TConsoleFrontEnd& frontEnd = *frontEndHeld;
  // The image buffer is too large for the stack of every system the tool runs on.
  const auto engine = std::make_unique<TUpdateEngine>(frontEnd);
  engine->EntryGuard = arguments.EntryGuard;
  if (arguments.Confirm) engine->ConfirmWait = arguments.ConfirmWait;
  frontEnd.FollowMcuCount([&engine] { return int{engine->MCUCount}; });
  bool ready = false;  // check: every check passed
  // The command's inputs, the image's size and identity as it starts, for the trace's header, the
  // update's record and check's report.
  const TraceHeader inputs{TraceTitle(arguments),
                           arguments.Image,
                           ImageFile::SizeOf(arguments.Image),
                           ImageFile::Sha256Of(arguments.Image),
                           arguments.Address,
                           arguments.Dongle,
                           engine->EntryGuard};
  engine->SameVersionExpected = arguments.ExpectSameVersion;
  // A replay's controller is no controller of the person's: its history says nothing of it.
  if (arguments.Confirm && !arguments.Replayed && inputs.ImageSha256) {
    engine->VersionsConfirmedBefore = VersionsConfirmedOf(UpdateHistoryFile(), *inputs.ImageSha256);
  }
  {
    TInterruptWatcher watcher(*engine, frontEnd);
    if (trace) {
      UDPPort.Trace = &*trace;
      trace->Begin(inputs);
    }
    const UpdateStart started = UpdateStart::Now();
    engine->RunCommand([&] { ready = step(*engine); });
    if (arguments.Command == Action::Update && !arguments.Replayed) {
      RecordInHistory(arguments, *engine, inputs, started, frontEnd);
    }
    UDPPort.Trace = nullptr;
  }
  frontEnd.Finish();
  const CommandEnding ending = EndingOf(*engine, ready);
  if (trace) trace->End({ending.Name, engine->LastStatusText(), engine->LastBoxText()});
  if (engine->Outcome == CommandOutcome::Stopped) frontEnd.Notice("Stopped.");
  if (arguments.Json) {
    WriteText(stdout,
              EngineCommandJson(arguments, *engine, ready,
                                static_cast<const TJsonFrontEnd&>(frontEnd), fields, inputs));
  } else if (ready) {
    WriteText(stdout,
              CheckReport(CheckedControllerOf(*engine, arguments.Dongle, inputs.ImageSha256)));
  }
  return ending.Status;
}

}  // namespace

int RunVersion(const Arguments& arguments) {
  return RunOnEngine(
      arguments,
      [](TUpdateEngine& engine) {
        engine.btVersionClick();
        return false;
      },
      VersionFields);
}

int RunUpdate(const Arguments& arguments) {
  return RunOnEngine(
      arguments,
      [](TUpdateEngine& engine) {
        engine.btPGMLoadClick();
        return false;
      },
      UpdateFields);
}

int RunCheck(const Arguments& arguments) {
  return RunOnEngine(arguments, [](TUpdateEngine& engine) { return engine.CheckUpdate(); });
}

}  // namespace qnf::cli
