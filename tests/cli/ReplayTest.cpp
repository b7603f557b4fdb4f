// replay: the real wifiupdate-cli replays a trace it wrote itself against the real controller-sim
// replaying the same trace, on the test's own loopback address.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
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
// address hears nothing of it.
TEST_F(Replay, AVersionQueryBehavesAsRecordedWithoutReachingTheRecordedAddress) {
  const std::string trace = Record(Application("010340"), {"version"}, 0);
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
     "cannot replay <trace>: it is of trace format 3, written by a later version; this tool reads "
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

}  // namespace
}  // namespace qnf::cli::test
