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
#include "cli/SystemNames.h"
#include "cli/Terminal.h"
#include "transport/ComPort.h"
#include "transport/PortTrace.h"
#include "update/UpdateEngine.h"

namespace {

using namespace qnf::cli;

int RefuseCommandLine(const std::string& reason) {
  WriteText(stderr, "Error: " + reason + "\n" + UsageText());
  return kBadUsageStatus;
}

std::string TraceTitle(const Arguments& arguments) {
  std::string title = std::string(kProgramName) + (arguments.Command == Action::Update
                                                       ? " update " + arguments.Image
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
    return RefuseCommandLine(refusal->Message);
  }
  const Arguments& arguments = std::get<Arguments>(parsed);
  if (arguments.Command == Action::Help) {
    WriteText(stdout, HelpText());
    return 0;
  }

  // Opened before anything is sent, so that a trace asked for is never missing.
  std::ofstream traceFile;
  std::optional<TPortTrace> trace;
  if (!arguments.TraceFile.empty()) {
    if (const auto path = FilePathOf(arguments.TraceFile)) {
      traceFile.open(*path, std::ios::binary | std::ios::trunc);
    }
    if (!traceFile.is_open()) {
      return RefuseCommandLine("cannot open the trace file " + arguments.TraceFile);
    }
    trace.emplace(traceFile);
  }

  TConsoleFrontEnd frontEnd(arguments, stdout, stderr, IsTerminal(stdout));
  // The image buffer is too large for the stack of every system the tool runs on.
  const auto engine = std::make_unique<qnf::TUpdateEngine>(frontEnd);
  engine->EntryGuard = arguments.EntryGuard;
  frontEnd.FollowMcuCount([&engine] { return int{engine->MCUCount}; });
  {
    TInterruptWatcher watcher(*engine, frontEnd);
    if (trace) {
      UDPPort.Trace = &*trace;
      trace->Begin(TraceTitle(arguments));
    }
    engine->RunCommand([&] {
      if (arguments.Command == Action::Update) {
        engine->btPGMLoadClick();
      } else {
        engine->btVersionClick();
      }
    });
    UDPPort.Trace = nullptr;
  }
  frontEnd.Finish();
  if (trace) trace->Finish();
  if (engine->Outcome == qnf::CommandOutcome::Stopped) frontEnd.Notice("Stopped.");
  return ExitStatusOf(engine->Outcome);
}
