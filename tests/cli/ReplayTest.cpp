// replay: the real wifiupdate-cli replays a trace it wrote itself against the real controller-sim
// replaying the same trace, on the test's own loopback address.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "simulator/ControllerSimulator.h"
#include "tests/cli/CliProcess.h"
#include "tests/cli/LoopbackAddress.h"
#include "tests/support/Controllers.h"
#include "tests/support/TraceLines.h"

namespace qnf::cli::test {
namespace {

using namespace std::chrono_literals;
using sim::CommandKind;
using sim::SimulatorConfig;
using namespace controllers;

constexpr std::uint16_t kControllerPort = 11880;
constexpr int kUpdateFailedStatus = 1;
constexpr int kBadUsageStatus = 2;
constexpr int kSystemErrorStatus = 10;
constexpr int kBehavedDifferentlyStatus = 14;
// The second of Type8Image()'s four blocks starts here: a byte changed in it is sent before the
// recorded update fails on the third.
constexpr std::size_t kSecondBlockByte = kType8Start + 0x40 + 0x10;

struct DatagramCounts {
  std::size_t Sent = 0;
  std::size_t Received = 0;
};

DatagramCounts CountDatagrams(const std::string& trace) {
  DatagramCounts counts;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (const auto datagram = ParseDatagramLine(line)) {
      ++(datagram->Direction == "sent" ? counts.Sent : counts.Received);
    }
  }
  return counts;
}

// The number of the trace's line (from 1) that sent the datagram meaning `meaning`; 0: none did.
int LineSending(const std::string& trace, const std::string& meaning) {
  std::istringstream in(trace);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const auto datagram = ParseDatagramLine(line);
    if (datagram && datagram->Direction == "sent" && datagram->Meaning == meaning) return number;
  }
  return 0;
}

// The records in the history of the test process's own state folder.
std::size_t HistoryRecords() {
  const CliResult history = RunCli({"history", "--json"});
  return nlohmann::json::parse(history.Out).at("records").size();
}

// A UDP socket of the test's on `address`, the controller's port; none when another holds it.
std::optional<asio::ip::udp::socket> Listen(asio::io_context& io, const std::string& address) {
  asio::ip::udp::socket socket(io);
  std::error_code error;
  socket.open(asio::ip::udp::v4(), error);
  if (!error) socket.bind({asio::ip::make_address(address), kControllerPort}, error);
  if (error) return std::nullopt;
  return socket;
}

bool PortFree(const std::string& address) {
  asio::io_context io;
  return Listen(io, address).has_value();
}

// The process ids of `parent`'s children, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // After the command's name in parentheses: the state, then the parent's id.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string state;
    pid_t ppid = 0;
    if (fields >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// The exit status of `pid`, a child of the test's, once it has ended; none if it still runs after
// `limit`.
std::optional<int> WaitForEnd(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

// PATH set for the programs the test starts, put back afterwards.
class PathVariable {
 public:
  explicit PathVariable(const std::string& path) {
    if (const char* old = std::getenv("PATH")) Old = old;
    setenv("PATH", path.c_str(), 1);
  }
  ~PathVariable() { setenv("PATH", Old.c_str(), 1); }
  PathVariable(const PathVariable&) = delete;
  PathVariable& operator=(const PathVariable&) = delete;

 private:
  std::string Old;
};

class Replay : public ::testing::Test {
 protected:
  void StartController(SimulatorConfig config) {
    config.Address = Address;
    config.Port = kControllerPort;
    config.WakeReply = ".";
    Controller = std::make_unique<sim::ControllerSimulator>(std::move(config));
    Controller->Start();
  }

  // Runs `words` with --trace against a controller of `config` at the test's address, which is
  // gone afterwards; the trace's path.
  std::string Record(SimulatorConfig config, std::vector<std::string> words, int status) {
    StartController(std::move(config));
    const std::string trace = Files.PathOf("recorded.trace");
    words.insert(words.end(), {"--address", Address, "--trace", trace});
    const CliResult recorded = RunCli(words);
    EXPECT_EQ(recorded.Status, status) << recorded.Err;
    Controller.reset();
    return trace;
  }

  CliResult Replayed(const std::string& trace, std::vector<std::string> more) {
    std::vector<std::string> words{"replay", trace, "--simulator", QNF_SIMULATOR_PROGRAM};
    words.insert(words.end(), more.begin(), more.end());
    return RunCli(words);
  }

  const std::string Address = LoopbackAddressForThisTest();
  ScratchFolder Files;
  std::unique_ptr<sim::ControllerSimulator> Controller;
};

// The trace of a failed update replays as it was recorded with its own image; with an image one
// byte different in its second block the tool parts from the trace at that block, which the
// simulator names by the trace's line, and the verdict says so.
TEST_F(Replay, AnUpdateBehavesAsRecordedAndAnotherImagePartsFromItAtItsFirstDifferentBlock) {
  SimulatorConfig controller = Type8BootLoader();
  controller.Faults = {{CommandKind::Block, 3, sim::FaultAction::WrongChecksum, 0}};
  std::vector<std::uint8_t> image = Type8Image();
  const std::string imagePath = Files.Write("fw.QNF", image);
  const std::string trace = Record(controller, {"update", imagePath}, kUpdateFailedStatus);
  const std::string recorded = ReadFile(trace);
  const DatagramCounts counts = CountDatagrams(recorded);
  const std::size_t recordedHistory = HistoryRecords();
  ASSERT_GT(counts.Received, 0u);

  const CliResult same = Replayed(
      trace, {"--image", imagePath, "--address", Address, "--trace", Files.PathOf("same.trace")});
  EXPECT_EQ(same.Status, 0) << same.Out << same.Err;
  EXPECT_NE(same.Out.find("Behaved as recorded: the same " + std::to_string(counts.Sent) +
                          " datagrams sent and " + std::to_string(counts.Received) +
                          " received, the same outcome (update-failed), the same texts.\n"),
            std::string::npos)
      << same.Out;
  EXPECT_NE(same.Err.find("Error: Firmware update failed."), std::string::npos)
      << "the replayed command shows what it showed: " << same.Err;
  // A replay is no update of a controller: the history holds no record of it.
  EXPECT_EQ(HistoryRecords(), recordedHistory);

  image[kSecondBlockByte] ^= 0x01;
  const std::string otherPath = Files.Write("other.QNF", image);
  const CliResult other = Replayed(trace, {"--image", otherPath, "--address", Address});
  EXPECT_EQ(other.Status, kBehavedDifferentlyStatus) << other.Out << other.Err;
  EXPECT_NE(other.Out.find("The image differs from the trace's:\n  its SHA-256 is "),
            std::string::npos)
      << other.Out;
  const int blockLine = LineSending(recorded, "block 2 of 4, MCU 1");
  ASSERT_GT(blockLine, 0);
  EXPECT_NE(other.Out.find("differs from the trace at line " + std::to_string(blockLine)),
            std::string::npos)
      << "the simulator's report: " << other.Out;
  EXPECT_NE(other.Out.find("the trace's line " + std::to_string(blockLine) + ": sent 128 bytes"),
            std::string::npos)
      << other.Out;
  EXPECT_NE(other.Out.find("\nBehaved differently: the image, the simulator's verdict (status 3), "
                           "the datagrams, the texts.\n"),
            std::string::npos)
      << other.Out;
  // Without --trace the replay's own trace is kept for support, and named.
  const std::string kept = "The replay's trace is kept in ";
  const auto at = other.Out.find(kept);
  ASSERT_NE(at, std::string::npos) << other.Out;
  const std::string keptTrace =
      other.Out.substr(at + kept.size(), other.Out.find('\n', at) - at - kept.size());
  EXPECT_GT(LineSending(ReadFile(keptTrace), "block 2 of 4, MCU 1"), 0) << keptTrace;
  std::filesystem::remove(keptTrace);
}

// A version query replays on a loopback address of its own choosing; the recorded controller's
// address hears nothing of it. The trace was opened and saved again on Windows (CR LF line ends,
// and the byte-order mark an editor puts first): the replay and the simulator read it alike.
TEST_F(Replay, AVersionQuerySavedAgainOnWindowsBehavesAsRecordedWithoutReachingTheRecordedAddress) {
  const std::string recorded = Record(Application("010340"), {"version"}, 0);
  std::string saved = "\xEF\xBB\xBF";
  for (const char c : ReadFile(recorded)) {
    saved += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  const std::string trace = Files.Write("saved.trace", {saved.begin(), saved.end()});
  StartController(Application("010340"));
  // Another address of the test's own: the last number moved on by one.
  const std::string elsewhere =
      Address.substr(0, Address.rfind('.') + 1) +
      std::to_string(std::stoi(Address.substr(Address.rfind('.') + 1)) % 254 + 1);

  const CliResult replayed =
      Replayed(trace, {"--address", elsewhere, "--trace", Files.PathOf("again.trace")});

  EXPECT_EQ(replayed.Status, 0) << replayed.Out << replayed.Err;
  EXPECT_NE(replayed.Out.find("1.3.40\n"), std::string::npos) << replayed.Out;
  EXPECT_NE(replayed.Out.find("the same outcome (version-shown), the same texts.\n"),
            std::string::npos)
      << replayed.Out;
  EXPECT_TRUE(Controller->Trace().empty());
}

// An update whose controller came back with the version it ran before, where that was expected,
// replays as recorded: the expectation travels with the trace, since the replaying computer has
// neither the person's word nor the recording computer's history.
TEST_F(Replay, AnExpectedSameVersionBehavesAsRecorded) {
  SimulatorConfig controller = TwoMcuApplication();
  controller.PowerCycleAfterUpdate =
      sim::PowerCycle{std::chrono::milliseconds(200), std::chrono::milliseconds(300), true,
                      sim::VersionReplyFor("010304")};
  const std::string imagePath = Files.Write("fw.QNF", TwoMcuImage());
  const std::string trace = Record(
      controller,
      {"update", imagePath, "--confirm", "--confirm-wait", "20", "--expect-same-version"}, 0);
  ASSERT_NE(ReadFile(trace).find(" outcome confirmed-same-version\n"), std::string::npos);

  const CliResult replayed = Replayed(
      trace, {"--image", imagePath, "--address", Address, "--trace", Files.PathOf("again.trace")});

  EXPECT_EQ(replayed.Status, 0) << replayed.Out << replayed.Err;
  EXPECT_NE(replayed.Out.find("the same outcome (confirmed-same-version), the same texts.\n"),
            std::string::npos)
      << replayed.Out;
}

// Without --simulator the replay finds the simulator beside itself, else on the PATH, as in the
// build tree, where the two are in folders of their own; with neither it says where it looked.
TEST_F(Replay, FindsTheSimulatorOnThePathAndSaysWhereItLookedWhenItIsNowhere) {
  const std::string trace = Record(Application("010340"), {"version"}, 0);
  const std::filesystem::path cliFolder = std::filesystem::path(QNF_CLI_PROGRAM).parent_path();
  ASSERT_FALSE(std::filesystem::exists(cliFolder / "controller-sim"));
  const std::vector<std::string> words{"replay", trace,     "--address",
                                       Address,  "--trace", Files.PathOf("again.trace")};
  {
    const PathVariable path(std::filesystem::path(QNF_SIMULATOR_PROGRAM).parent_path().string() +
                            ":/usr/bin:/bin");
    // Replaying once the simulator listens: found and started; the rest is no matter here.
    CliProcess found(words);
    EXPECT_TRUE(found.WaitForOutput("Replaying ", 10s)) << found.Out() << found.Err();
    found.Signal(SIGTERM);
    EXPECT_EQ(found.Wait(), 128 + SIGTERM) << found.Err();
  }
  const PathVariable path("/usr/bin:/bin");
  const CliResult nowhere = RunCli(words);
  EXPECT_EQ(nowhere.Status, kSystemErrorStatus);
  EXPECT_EQ(nowhere.Err,
            "Error: cannot find the simulator controller-sim: it is neither beside "
            "this program (in " +
                cliFolder.string() + ") nor in a folder of the PATH; --simulator FILE names it\n");
}

// Another program on the simulated controller's port: the simulator cannot start, which is said
// as such, not as a trace that cannot be read.
TEST_F(Replay, APortTakenByAnotherProgramIsSaidAsSuch) {
  const std::string trace = Record(Application("010340"), {"version"}, 0);
  asio::io_context io;
  const auto other = Listen(io, Address);
  ASSERT_TRUE(other);

  const CliResult replayed = Replayed(trace, {"--address", Address});

  EXPECT_EQ(replayed.Status, kSystemErrorStatus) << replayed.Out << replayed.Err;
  EXPECT_NE(replayed.Err.find("Error: the simulator cannot start: another program holds UDP port "
                              "11880 on " +
                              Address + "; end that program"),
            std::string::npos)
      << replayed.Err;
}

// Ended from outside while it replays, the replay leaves nothing behind: no simulator holding the
// port, no scratch folder, no trace nobody was told of. Killed outright (SIGKILL), it can clean
// nothing up, but the simulator still ends with it.
struct EndingCase {
  const char* Name;
  int Signal;
  bool FilesRemoved;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.Name;
}

class ReplayEnded : public Replay, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ReplayEnded, LeavesNoSimulatorBehind) {
  const EndingCase& c = GetParam();
  const std::string trace = Record(Application("010340"), {"version"}, 0);
  // The simulator, orphaned when the replay ends, becomes the test's child: its end is then seen
  // exactly, by its exit status.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  CliProcess replay({"replay", trace, "--simulator", QNF_SIMULATOR_PROGRAM, "--address", Address});
  ASSERT_TRUE(replay.WaitForOutput("Replaying ", 10s)) << replay.Out() << replay.Err();
  const std::vector<pid_t> simulators = ChildrenOf(replay.Id());
  ASSERT_EQ(simulators.size(), 1u);
  const std::filesystem::path scratch =
      std::filesystem::read_symlink("/proc/" + std::to_string(simulators[0]) + "/fd/1")
          .parent_path();
  const std::filesystem::path ownTrace = scratch.string() + ".trace";
  ASSERT_TRUE(std::filesystem::is_directory(scratch)) << scratch;
  // The replayed command makes its trace a moment after "Replaying": a signal before it would
  // find no trace to leave or to remove.
  for (const auto end = std::chrono::steady_clock::now() + 10s;
       !std::filesystem::exists(ownTrace) && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(std::filesystem::exists(ownTrace)) << ownTrace;

  replay.Signal(c.Signal);

  EXPECT_EQ(replay.WaitFor(5s), 128 + c.Signal);
  // Left alone, the simulator would wait seconds for a tool gone quiet before it ended.
  EXPECT_EQ(WaitForEnd(simulators[0], 2s), 128 + SIGKILL) << "the simulator outlived the replay";
  EXPECT_TRUE(PortFree(Address));
  EXPECT_EQ(std::filesystem::exists(scratch), !c.FilesRemoved) << scratch;
  EXPECT_EQ(std::filesystem::exists(ownTrace), !c.FilesRemoved) << ownTrace;
  std::filesystem::remove_all(scratch);
  std::filesystem::remove(ownTrace);
}

const EndingCase kEndings[] = {
    {"Terminated", SIGTERM, true},
    {"HungUp", SIGHUP, true},
    {"CtrlC", SIGINT, true},
    {"Killed", SIGKILL, false},
};

INSTANTIATE_TEST_SUITE_P(Replay, ReplayEnded, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.Name); });

// Started ignoring hang-ups (nohup), the replay goes on ignoring them to its verdict.
TEST_F(Replay, AHangUpItWasStartedIgnoringChangesNothing) {
  const std::string trace = Record(Application("010340"), {"version"}, 0);
  const auto previous = signal(SIGHUP, SIG_IGN);
  CliProcess replay({"replay", trace, "--simulator", QNF_SIMULATOR_PROGRAM, "--address", Address,
                     "--trace", Files.PathOf("again.trace")});
  signal(SIGHUP, previous);
  ASSERT_TRUE(replay.WaitForOutput("Replaying ", 10s)) << replay.Out() << replay.Err();

  replay.Signal(SIGHUP);

  EXPECT_EQ(replay.Wait(), 0) << replay.Out() << replay.Err();
  EXPECT_NE(replay.Out().find("Behaved as recorded"), std::string::npos) << replay.Out();
}

// A replay that cannot run says why before anything starts, as every refused command line does.
struct RefusedCase {
  const char* Name;
  std::string Trace;  // empty: no file at all
  std::vector<std::string> More;
  std::string Error;  // <trace> stands for the trace's path
};

const std::string kVersionTrace =
    "WiFiUpdate trace format 2\n"
    "       0.0 ms  version 1.89.0.0\n"
    "       0.8 ms  command wifiupdate-cli version --address 127.0.0.7\n"
    "       0.9 ms  image none\n";

std::string TraceOf(const std::string& command) {
  return "       0.0 ms  version 1.89.0.0\n"
         "       0.8 ms  command " +
         command + "\n";
}

void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.Name;
}

const RefusedCase kRefused[] = {
    {"UpdateWithoutImage",
     TraceOf("update"),
     {},
     "replaying the update of <trace> needs --image IMAGE, the image it programmed"},
    {"VersionWithImage",
     kVersionTrace,
     {"--image", "fw.QNF"},
     "--image is for the trace of an update; <trace> is of a version query"},
    {"LaterFormat",
     "WiFiUpdate trace format 3\n" + TraceOf("update"),
     {},
     "cannot replay <trace>: it is of trace format 3, written by a later version; this version "
     "reads "
     "formats 1 and 2"},
    {"NotATrace",
     "QNF\x0B\xFF\xFF",
     {},
     "cannot replay <trace>: it is not a trace: line 1 is neither a trace's format line nor its "
     "version line"},
    {"NoSuchFile", "", {}, "cannot replay <trace>: no such file"},
    {"ACheck",
     TraceOf("wifiupdate-cli check fw.QNF --address 127.0.0.7"),
     {"--image", "fw.QNF"},
     "cannot replay <trace>: it is of the command check; a replay runs an update or a version "
     "query"},
    {"NoCommand",
     TraceOf(""),
     {},
     "cannot replay <trace>: it names no command; a replay runs an update or a version query"},
    {"NotLoopback",
     kVersionTrace,
     {"--address", "192.0.2.1"},
     "--address 192.0.2.1 is not a loopback address (127.0.0.0/8): a replay talks to this "
     "computer only"},
    // A name might resolve anywhere.
    {"HostName",
     kVersionTrace,
     {"--address", "localhost"},
     "--address localhost is not a loopback address (127.0.0.0/8): a replay talks to this "
     "computer only"},
    {"FiveNumbers",
     kVersionTrace,
     {"--address", "127.0.0.1.5"},
     "--address 127.0.0.1.5 is not a loopback address (127.0.0.0/8): a replay talks to this "
     "computer only"},
    {"DongleOption",
     kVersionTrace,
     {"--dongle"},
     "replay talks to no controller: --dongle does not apply"},
};

class ReplayRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ReplayRefused, WithBadUsageAndWhy) {
  const RefusedCase& c = GetParam();
  ScratchFolder files;
  const std::string trace = c.Trace.empty()
                                ? files.PathOf("missing.trace")
                                : files.Write("given.trace", {c.Trace.begin(), c.Trace.end()});
  std::vector<std::string> words{"replay", trace, "--simulator", QNF_SIMULATOR_PROGRAM};
  words.insert(words.end(), c.More.begin(), c.More.end());

  const CliResult result = RunCli(words);

  std::string error = c.Error;
  if (const auto at = error.find("<trace>"); at != std::string::npos) error.replace(at, 7, trace);
  EXPECT_EQ(result.Status, kBadUsageStatus);
  EXPECT_EQ(result.Err.substr(0, result.Err.find('\n')), "Error: " + error);
  EXPECT_EQ(result.Out, "");
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.Name); });

// The replay's own trace written over a file it reads would destroy the customer's trace, the
// image or the simulator, whatever name --trace gives that file.
enum class FileRead { Trace, Image, Simulator };
enum class Naming { Respelled, Relative, HardLink, SymbolicLink };
struct SameFileCase {
  const char* Name;
  FileRead Of;
  Naming By;
  const char* What;  // as the refusal names the file
};

void PrintTo(const SameFileCase& c, std::ostream* out) {
  *out << c.Name;
}

const SameFileCase kSameFiles[] = {
    {"TraceRespelled", FileRead::Trace, Naming::Respelled, "the trace replayed"},
    {"TraceRelative", FileRead::Trace, Naming::Relative, "the trace replayed"},
    {"TraceHardLink", FileRead::Trace, Naming::HardLink, "the trace replayed"},
    {"TraceSymbolicLink", FileRead::Trace, Naming::SymbolicLink, "the trace replayed"},
    {"ImageSymbolicLink", FileRead::Image, Naming::SymbolicLink, "the image"},
    {"SimulatorHardLink", FileRead::Simulator, Naming::HardLink, "the simulator"},
};

class ReplayOverwriting : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(ReplayOverwriting, IsRefusedAndWritesNothing) {
  const SameFileCase& c = GetParam();
  ScratchFolder files;
  const std::string trace = TraceOf("update");
  const std::string tracePath = files.Write("given.trace", {trace.begin(), trace.end()});
  const std::string image = files.Write("fw.QNF", Type8Image());
  // A copy of the simulator's, so that a replay that wrote over it spoils no build.
  const std::string simulator = files.PathOf("controller-sim");
  std::filesystem::copy_file(QNF_SIMULATOR_PROGRAM, simulator);
  const std::filesystem::path read = c.Of == FileRead::Trace   ? tracePath
                                     : c.Of == FileRead::Image ? image
                                                               : simulator;
  std::filesystem::path other;
  switch (c.By) {
    case Naming::Respelled:
      other = read.parent_path() / "." / read.filename();
      break;
    case Naming::Relative:
      other = std::filesystem::relative(read);
      break;
    case Naming::HardLink:
      other = files.PathOf("hard.trace");
      std::filesystem::create_hard_link(read, other);
      break;
    case Naming::SymbolicLink:
      other = files.PathOf("symbolic.trace");
      std::filesystem::create_symlink(read, other);
      break;
  }
  const std::string before = ReadFile(read);

  const CliResult result =
      RunCli({"replay", tracePath, "--image", image, "--simulator", simulator, "--address",
              LoopbackAddressForThisTest(), "--trace", other.string()});

  EXPECT_EQ(result.Status, kBadUsageStatus);
  EXPECT_EQ(result.Err.substr(0, result.Err.find('\n')),
            "Error: --trace " + other.string() + " is " + c.What + " (" + read.string() +
                "): the replay's trace would overwrite it; name another file");
  EXPECT_EQ(result.Out, "");
  EXPECT_TRUE(ReadFile(read) == before) << read << " was written";
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayOverwriting, ::testing::ValuesIn(kSameFiles),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qnf::cli::test
