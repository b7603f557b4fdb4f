#include "cli/ReplayCommand.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Refusal.h"
#include "cli/ReportStatus.h"
#include "cli/SystemNames.h"
#include "cli/Terminal.h"
#include "cli/TraceComparison.h"
#include "platform/ChildProcess.h"
#include "platform/EndingSignals.h"
#include "platform/Translation.h"
#include "protocol/CommandOutcome.h"
#include "trace/ReplayHandshake.h"
#include "trace/TraceReading.h"
#include "transport/ComPort.h"
#include "update/ImageFile.h"

namespace qnf::cli {
namespace {

// Where the simulated controller listens unless --address says otherwise: the address a person's
// simulator has.
constexpr std::string_view kDefaultReplayAddress = "127.0.0.1";
#ifdef _WIN32
constexpr std::string_view kSimulatorName = "controller-sim.exe";
#else
constexpr std::string_view kSimulatorName = "controller-sim";
#endif
// Reading a trace and binding a port take a moment; a simulator silent past this hangs.
constexpr std::chrono::seconds kSimulatorStart{10};
// Once the command has ended the simulator waits a few seconds of quiet past the trace's tail;
// one still running well past that hangs, and is ended.
constexpr std::chrono::seconds kSimulatorEnd{30};
constexpr std::chrono::milliseconds kStartPoll{20};

// The words of the commands a replay runs: the ones that talk to the controller and change it or
// ask it, as the trace's header names them.
struct ReplayedCommand {
  std::string_view Word;
  Action Command;
};
constexpr ReplayedCommand kReplayedCommands[] = {{"update", Action::Update},
                                                 {"version", Action::Version}};

// Four decimal numbers from 0 to 255, the first 127: a replay talks to this computer alone, so a
// host name, which might resolve anywhere, is no loopback address either.
bool IsLoopbackAddress(std::string_view address) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = address.find('.');
    parts.push_back(address.substr(0, dot));
    if (dot == std::string_view::npos) break;
    address.remove_prefix(dot + 1);
  }
  if (parts.size() != 4) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i].size() > 3) return false;
    int value = 0;
    for (const char c : parts[i]) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (i == 0 && value != 127)) return false;
  }
  return true;
}

std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// A folder of the replay's own for the simulator's output, removed with all it holds at the end.
// Beside it, named alike, the replay's trace when --trace names none.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && Path.empty(); ++attempt) {
      char name[48];
      std::snprintf(name, sizeof name, "wifiupdate-replay-%08x", unsigned{random()});
      std::error_code failed;
      if (std::filesystem::create_directory(base / name, failed)) Path = base / name;
    }
    if (Path.empty()) {
      throw std::system_error(std::make_error_code(std::errc::file_exists),
                              Tr("no scratch folder under {1}", PathText(base)));
    }
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& operator*() const { return Path; }
  std::filesystem::path TraceBeside() const {
    std::filesystem::path trace = Path;
    return trace += ".trace";
  }

 private:
  std::filesystem::path Path;
};

// Refused before anything runs: bad usage, as every command line that cannot run.
int Refuse(std::string message) {
  return RefuseCommandLine({std::move(message), false});
}

// A failure of the replay's own machinery, not of the tool replayed.
int Fail(const std::string& message) {
  WriteText(stderr, Tr("Error: {1}", message) + "\n");
  return ExitStatusOf(CommandOutcome::SystemError);
}

// The lines of a program's output, each indented under what introduces them.
std::string Indented(const std::string& text) {
  std::string lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) lines += "  " + line + "\n";
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// What --image holds against what the trace's header recorded of the image; what the header does
// not tell (a size that could not be read, a trace from before the SHA-256) is not compared.
std::vector<std::string> ImageDifferences(const std::string& image, const ReadTrace& trace) {
  std::vector<std::string> differences;
  const std::optional<std::int64_t> size = ImageFile::SizeOf(image);
  const std::optional<std::string> sha256 = ImageFile::Sha256Of(image);
  if (trace.ImageSize && size != trace.ImageSize) {
    differences.push_back(
        size ? Tr("its size is {1} bytes, the trace's {2} bytes", *size, *trace.ImageSize)
             : Tr("its size is unknown, the trace's {1} bytes", *trace.ImageSize));
  }
  if (trace.ImageSha256 && sha256 != trace.ImageSha256) {
    differences.push_back(
        sha256 ? Tr("its SHA-256 is {1}, the trace's {2}", *sha256, *trace.ImageSha256)
               : Tr("its SHA-256 is unknown, the trace's {1}", *trace.ImageSha256));
  }
  return differences;
}

// Starts the simulator on the trace and waits until it listens, since a datagram sent before would
// go unheard; the simulator, or the exit status that ends the replay.
std::variant<TChildProcess, int> StartSimulator(const std::filesystem::path& simulator,
                                                const std::string& trace,
                                                const std::string& address,
                                                const std::filesystem::path& out,
                                                const std::filesystem::path& err) {
  std::string why;
  const std::string port = std::to_string(kControllerPort);
  std::optional<TChildProcess> child = TChildProcess::Start(
      simulator, {"--replay", trace, "--address", address, "--port", port}, out, err, why);
  if (!child) {
    return Fail(Tr("cannot start the simulator {1}: {2} (--simulator FILE names another)",
                   PathText(simulator), why));
  }
  const auto startBy = std::chrono::steady_clock::now() + kSimulatorStart;
  while (!replay::SaysReady(ReadWhole(out))) {
    if (const std::optional<int> status = child->WaitFor(kStartPoll)) {
      // What the simulator says is its own, in English.
      const std::string said =
          Tr("the simulator {1} ended with status {2} before replaying:", PathText(simulator),
             *status) +
          "\n" + Indented(ReadWhole(err));
      // It refuses a trace it cannot read as this tool refuses one.
      if (*status == replay::kTraceRefused)
        return Refuse(Tr("cannot replay {1}: {2}", trace, said));
      if (*status == replay::kReplayPortTaken) {
        return Fail(Tr("the simulator cannot start: another program holds UDP port {1} on {2}; "
                       "end that program, or replay on another loopback address (--address A)",
                       port, address) +
                    "\n" + Indented(ReadWhole(err)));
      }
      return Fail(said);
    }
    if (std::chrono::steady_clock::now() >= startBy) {
      child->Kill();
      return Fail(Tr("the simulator {1} did not start replaying within {2} s", PathText(simulator),
                     kSimulatorStart.count()));
    }
  }
  return std::move(*child);
}

// The command the trace recorded, as the person would have typed it, but at the replay's address
// and with the replay's own trace.
Arguments ReplayedArguments(Action replayed, const ReadTrace& recorded, const Arguments& replay,
                            const std::string& address, const std::filesystem::path& trace) {
  Arguments command;
  command.Command = replayed;
  command.Image = replay.Image;
  command.Address = address;
  command.Dongle = recorded.Dongle.value_or(false);
  // A trace without its entry guard line ran with the default, as a command line without one does.
  if (!recorded.EntryGuard.empty()) command.EntryGuard = recorded.EntryGuard;
  command.TraceFile = PathText(trace);
  command.Replayed = true;
  if (recorded.WatchingSeconds) {
    command.Confirm = true;
    command.ConfirmWait = std::chrono::seconds(*recorded.WatchingSeconds);
    // The same version was expected there, by the person's word or by that computer's history,
    // which this one does not have: the replay expects it as the recorded command did.
    command.ExpectSameVersion =
        recorded.Outcome == OutcomeName(CommandOutcome::ConfirmedSameVersion);
  }
  return command;
}

// Each difference with the lines that show it, then the verdict in one line.
std::string Verdict(const std::vector<TraceDifference>& differences,
                    const TraceAgreement& agreement) {
  std::string report;
  for (const TraceDifference& difference : differences) {
    if (difference.Shown.empty()) continue;
    // TRANSLATORS: {1} is what differs: "the datagrams", "the texts", "the outcome", ...
    report += Tr("Differs, {1}:", difference.What) + "\n";
    for (const std::string& line : difference.Shown) report += "  " + line + "\n";
  }
  if (differences.empty()) {
    // The outcome is named as the trace names it.
    return report +
           Tr("Behaved as recorded: the same {1} datagrams sent and {2} received, the same "
              "outcome ({3}), the same texts.",
              agreement.Sent, agreement.Received, agreement.Outcome) +
           "\n";
  }
  std::string what;
  for (std::size_t i = 0; i < differences.size(); ++i) {
    what += (i == 0 ? "" : ", ") + differences[i].What;
  }
  // TRANSLATORS: {1} lists what differs: "the datagrams, the texts".
  return report + Tr("Behaved differently: {1}.", what) + "\n";
}

// The simulator a replay runs: --simulator FILE, else the one beside this program, as an
// installation has it, else the first on the PATH, as a build tree has it (its programs in folders
// of their own); or the exit status that ends the replay, saying where it looked.
std::variant<std::filesystem::path, int> FindSimulator(const Arguments& arguments) {
  if (!arguments.Simulator.empty()) {
    const auto path = FilePathOf(arguments.Simulator);
    if (!path) return Refuse(Tr("no file can be named {1}", arguments.Simulator));
    return *path;
  }
  const std::filesystem::path folder = RunningProgramFolder();
  std::error_code unknown;
  if (!folder.empty() && std::filesystem::is_regular_file(folder / kSimulatorName, unknown)) {
    return folder / kSimulatorName;
  }
  if (auto onPath = ProgramOnPath(kSimulatorName)) return *onPath;
  return Fail(folder.empty()
                  ? Tr("cannot find the simulator {1}: it is neither beside this program nor in a "
                       "folder of the PATH; --simulator FILE names it",
                       kSimulatorName)
                  : Tr("cannot find the simulator {1}: it is neither beside this program (in {2}) "
                       "nor in a folder of the PATH; --simulator FILE names it",
                       kSimulatorName, PathText(folder)));
}

// A replay's trace written over a file the replay reads would destroy the customer's trace, the
// image or the simulator: refused whatever name reaches the same file (another spelling, a link).
std::optional<int> RefusedOwnTrace(const Arguments& arguments, const std::filesystem::path& own,
                                   const std::filesystem::path& trace,
                                   const std::filesystem::path& simulator) {
  struct ReadFile {
    std::string_view What;
    std::optional<std::filesystem::path> Path;
  };
  const ReadFile read[] = {
      {N_("the trace replayed"), trace},
      {N_("the image"), arguments.Image.empty() ? std::nullopt : FilePathOf(arguments.Image)},
      {N_("the simulator"), simulator}};
  for (const ReadFile& file : read) {
    std::error_code unknown;
    if (file.Path && std::filesystem::equivalent(own, *file.Path, unknown)) {
      // TRANSLATORS: {2} is "the trace replayed", "the image" or "the simulator"; {3} its file.
      return Refuse(
          Tr("--trace {1} is {2} ({3}): the replay's trace would overwrite it; name "
             "another file",
             arguments.TraceFile, Tr(file.What), PathText(*file.Path)));
    }
  }
  return std::nullopt;
}

int Replay(const Arguments& arguments);

}  // namespace

int RunReplay(const Arguments& arguments) {
  // A scratch folder that cannot be made is a failure of this computer's, not of the tool
  // replayed.
  try {
    return Replay(arguments);
  } catch (const std::exception& failure) {
    return Fail(failure.what());
  }
}

namespace {

int Replay(const Arguments& arguments) {
  const std::string address =
      arguments.Address.empty() ? std::string(kDefaultReplayAddress) : arguments.Address;
  // The recorded controller is the person's; the replay's is on this computer, and only there.
  if (!IsLoopbackAddress(address)) {
    return Refuse(
        Tr("--address {1} is not a loopback address (127.0.0.0/8): a replay talks to "
           "this computer only",
           address));
  }
  const std::optional<std::filesystem::path> tracePath = FilePathOf(arguments.Trace);
  if (!tracePath) return Refuse(Tr("no file can be named {1}", arguments.Trace));
  const auto read = ReadTraceFile(*tracePath);
  if (const auto* unreadable = std::get_if<TraceUnreadable>(&read)) {
    return Refuse(Tr("cannot replay {1}: {2}", arguments.Trace, unreadable->Reason));
  }
  const ReadTrace& recorded = std::get<ReadTrace>(read);
  const ReplayedCommand* replayed = nullptr;
  for (const ReplayedCommand& row : kReplayedCommands) {
    if (row.Word == recorded.CommandWord) replayed = &row;
  }
  if (!replayed) {
    return Refuse(recorded.CommandWord.empty()
                      ? Tr("cannot replay {1}: it names no command; a replay runs an update or a "
                           "version query",
                           arguments.Trace)
                      : Tr("cannot replay {1}: it is of the command {2}; a replay runs an update "
                           "or a version query",
                           arguments.Trace, recorded.CommandWord));
  }
  const bool update = replayed->Command == Action::Update;
  if (update && arguments.Image.empty()) {
    return Refuse(recorded.Image.empty()
                      ? Tr("replaying the update of {1} needs --image IMAGE, the image it "
                           "programmed",
                           arguments.Trace)
                      : Tr("replaying the update of {1} needs --image IMAGE, the image it "
                           "programmed (\"{2}\")",
                           arguments.Trace, recorded.Image));
  }
  if (!update && !arguments.Image.empty()) {
    return Refuse(
        Tr("--image is for the trace of an update; {1} is of a version query", arguments.Trace));
  }

  std::filesystem::path ownTrace;  // empty: beside the scratch folder
  if (!arguments.TraceFile.empty()) {
    const auto path = FilePathOf(arguments.TraceFile);
    if (!path) return Refuse(Tr("cannot open the trace file {1}", arguments.TraceFile));
    ownTrace = *path;
  }
  auto found = FindSimulator(arguments);
  if (const int* status = std::get_if<int>(&found)) return *status;
  const std::filesystem::path simulator = std::get<std::filesystem::path>(found);
  if (!ownTrace.empty()) {
    if (const auto refused = RefusedOwnTrace(arguments, ownTrace, *tracePath, simulator)) {
      return *refused;
    }
  }

  std::vector<TraceDifference> differences;
  // Said before the replay, which goes on: the simulator then names the first block that differs.
  if (update) {
    if (const auto image = ImageDifferences(arguments.Image, recorded); !image.empty()) {
      std::string said(Tr("The image differs from the trace's:"));
      for (const std::string& difference : image) said += "\n  " + difference;
      WriteText(stdout, said + "\n");
      differences.push_back({std::string(Tr("the image")), {}});
    }
  }

  const ScratchFolder scratch;
  // Without --trace the replay's trace goes beside the scratch folder and stays: the replayed
  // command names it, and support reads it beside the recorded one.
  const bool ownTraceNamed = !ownTrace.empty();
  if (!ownTraceNamed) ownTrace = scratch.TraceBeside();
  // Ended from outside (Ctrl-C, a closed terminal, kill), the replay takes its files along, the
  // trace that nobody was told of too; the simulator ends with this process. A replay updates no
  // controller, so Ctrl-C ends it even while the simulated flash is programmed.
  const TEndingSignals ending([&scratch, &ownTrace, ownTraceNamed] {
    std::error_code ignored;
    std::filesystem::remove_all(*scratch, ignored);
    if (!ownTraceNamed) std::filesystem::remove(ownTrace, ignored);
  });
  const std::filesystem::path simulatorOut = *scratch / "controller-sim.out";
  const std::filesystem::path simulatorErr = *scratch / "controller-sim.err";
  auto started = StartSimulator(simulator, arguments.Trace, address, simulatorOut, simulatorErr);
  if (const int* status = std::get_if<int>(&started)) return *status;
  TChildProcess& child = std::get<TChildProcess>(started);

  WriteText(stdout, Tr("Replaying {1}: {2} against the simulated controller at {3}",
                       arguments.Trace, replayed->Word, address) +
                        "\n");
  const Arguments command =
      ReplayedArguments(replayed->Command, recorded, arguments, address, ownTrace);
  CommandOf(command.Command)->Run(command);

  std::optional<int> simulatorStatus = child.WaitFor(kSimulatorEnd);
  if (!simulatorStatus) {
    child.Kill();
    differences.push_back(
        {std::string(Tr("the simulator's end")),
         {Tr("the simulator was still running {1} s after the command ended, and was ended",
             kSimulatorEnd.count())}});
  } else if (*simulatorStatus != 0) {
    differences.push_back({Tr("the simulator's verdict (status {1})", *simulatorStatus), {}});
  }
  if (const std::string said = ReadWhole(simulatorErr); !said.empty()) {
    WriteText(stdout, (simulatorStatus ? Tr("The simulator, status {1}:", *simulatorStatus)
                                       : std::string(Tr("The simulator, ended:"))) +
                          "\n" + Indented(said));
  }

  const auto ownRead = ReadTraceFile(ownTrace);
  if (const auto* unreadable = std::get_if<TraceUnreadable>(&ownRead)) {
    return Fail(Tr("the replay's own trace {1} cannot be read: {2}", PathText(ownTrace),
                   unreadable->Reason));
  }
  TraceAgreement agreement;
  for (TraceDifference& difference :
       CompareTraces(recorded, std::get<ReadTrace>(ownRead), address, agreement)) {
    differences.push_back(std::move(difference));
  }
  if (recorded.CutAt) {
    differences.push_back({std::string(Tr("the trace's cut")),
                           {Tr("lines of the trace were left out at its line {1}; nothing past "
                               "them is replayed",
                               *recorded.CutAt)}});
  }

  std::string report = Verdict(differences, agreement);
  if (arguments.TraceFile.empty()) {
    report = Tr("The replay's trace is kept in {1}", PathText(ownTrace)) + "\n" + report;
  }
  WriteText(stdout, report);
  return differences.empty() ? kReportSuccessStatus : kBehavedDifferently.Status;
}

}  // namespace
}  // namespace qnf::cli
