// wifiupdate-cli: the engine on the command line, for scripts and for updates without a window.

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/Arguments.h"
#include "cli/ConsoleFrontEnd.h"
#include "cli/ExitStatus.h"
#include "cli/HelpText.h"
#include "cli/InterruptWatcher.h"
#include "cli/JsonFrontEnd.h"
#include "cli/ReportCommands.h"
#include "cli/SystemNames.h"
#include "cli/Terminal.h"
#include "transport/ComPort.h"
#include "transport/PortTrace.h"
#include "update/ImageFile.h"
#include "update/UpdateEngine.h"

namespace {

using namespace qnf::cli;

int RefuseCommandLine(const UsageError& refusal) {
  if (refusal.Json) {
    WriteText(stdout, UsageErrorJson(refusal));
  } else {
    WriteText(stderr, "Error: " + refusal.Message + "\n" + UsageText());
  }
  return kBadUsageStatus;
}

std::string TraceTitle(const Arguments& arguments) {
  std::string title = std::string(kProgramName) +
                      (arguments.Command == Action::Update  ? " update " + arguments.Image
                       : arguments.Command == Action::Check ? " check " + arguments.Image
                                                            : std::string(" version"));
  title += " --address " + arguments.Address;
  if (arguments.Dongle) title += " --dongle";
  return title;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> programWords = ProgramWords(argc, argv);
  const std::vector<std::string_view> words(programWords.begin(), programWords.end());
  const auto parsed = ParseArguments(words);
  if (const auto* refusal = std::get_if<UsageError>(&parsed)) {
    return RefuseCommandLine(*refusal);
  }
  const Arguments& arguments = std::get<Arguments>(parsed);
  if (arguments.Command == Action::Help) {
    WriteText(stdout, HelpText());
    return 0;
  }
  if (arguments.Command == Action::ProgramVersion) {
    WriteText(stdout, ProgramVersionText());
    return 0;
  }
  if (arguments.Command == Action::Models) return RunModels(arguments);
  if (arguments.Command == Action::Inspect) return RunInspect(arguments);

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
  const auto engine = std::make_unique<qnf::TUpdateEngine>(frontEnd);
  engine->EntryGuard = arguments.EntryGuard;
  frontEnd.FollowMcuCount([&engine] { return int{engine->MCUCount}; });
  bool ready = false;  // check: every check passed
  {
    TInterruptWatcher watcher(*engine, frontEnd);
    if (trace) {
      UDPPort.Trace = &*trace;
      trace->Begin({TraceTitle(arguments), arguments.Image, ImageFile::SizeOf(arguments.Image),
                    arguments.Address, arguments.Dongle, engine->EntryGuard});
    }
    engine->RunCommand([&] {
      if (arguments.Command == Action::Update) {
        engine->btPGMLoadClick();
      } else if (arguments.Command == Action::Check) {
        ready = engine->CheckUpdate();
      } else {
        engine->btVersionClick();
      }
    });
    UDPPort.Trace = nullptr;
  }
  frontEnd.Finish();
  const CommandEnding ending = EndingOf(*engine, ready);
  if (trace) trace->End({ending.Name, engine->LastStatusText(), engine->LastBoxText()});
  if (engine->Outcome == qnf::CommandOutcome::Stopped) frontEnd.Notice("Stopped.");
  if (arguments.Json) {
    WriteText(stdout, EngineCommandJson(arguments, *engine, ready,
                                        static_cast<const TJsonFrontEnd&>(frontEnd)));
  } else if (ready) {
    WriteText(stdout, CheckReport(CheckedControllerOf(*engine, arguments.Dongle)));
  }
  return ending.Status;
}
