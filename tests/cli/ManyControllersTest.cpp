// Several controllers at once: one wifiupdate-cli for a row of controller-sim programs on
// 127.0.0.2 and on, in the test's own network namespace, some failing, one never answering.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/CliProcess.h"
#include "tests/cli/GroupProcess.h"
#include "tests/cli/PrivateLoopback.h"
#include "update/UpdateHistory.h"

namespace qnf::cli::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr int kSomeFailedStatus = 16;
constexpr int kFileOpenErrorStatus = 7;
constexpr int kStoppedStatus = 130;
// The simulator's model, 0x0B, programs from here.
constexpr std::size_t kStartOffset = 0xC00;
constexpr auto kChecksumFault = "block:3:wrong-checksum";

std::string AddressOf(int controller) {
  return "127.0.0." + std::to_string(1 + controller);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The line of the table at the end for the address, its cells split at the spaces.
std::vector<std::string> TableRow(const std::string& out, const std::string& address) {
  for (const std::string& line : Lines(out)) {
    std::istringstream cells(line);
    std::vector<std::string> row;
    for (std::string cell; cells >> cell;) row.push_back(cell);
    if (!row.empty() && row.front() == address) return row;
  }
  return {};
}

// Public, for the checks that the tests share.
class ManyControllers : public ::testing::Test {
 public:
  void SetUp() override {
    if (!WhyNoPrivateLoopback().empty()) GTEST_SKIP() << WhyNoPrivateLoopback();
    setenv("XDG_STATE_HOME", (Here / "state").c_str(), 1);
    GroupProcess writer({QNF_SIMULATOR_PROGRAM, "--write-image", "fw.QNF"}, Here, ProgramsPath());
    ASSERT_EQ(writer.Wait(), 0) << writer.Err();
  }
  void TearDown() override { unsetenv("XDG_STATE_HOME"); }

  // A simulated controller at the address that ends after one update and saves its flash. It
  // answers the wake-up, which spares detection seconds of waiting.
  void StartController(int controller, std::vector<std::string> options = {}) {
    const std::string flash = "flash" + std::to_string(controller) + "-";
    std::vector<std::string> words{
        QNF_SIMULATOR_PROGRAM, "--address", AddressOf(controller), "--once",
        "--wake-reply",        ".",         "--save-flash",        flash};
    words.insert(words.end(), options.begin(), options.end());
    Controllers[controller] = std::make_unique<GroupProcess>(words, Here, ProgramsPath());
  }
  void AwaitControllers() {
    for (const auto& [number, controller] : Controllers) {
      ASSERT_TRUE(WaitForFileText(controller->OutPath(), "listening on", 10s)) << controller->Err();
    }
  }
  // The controller has saved its flash, and its programmed part holds the image.
  bool FlashHoldsTheImage(int controller) {
    const std::string saved = "flash" + std::to_string(controller) + "-1.bin";
    if (!WaitForFileText(Controllers.at(controller)->OutPath(), saved, 10s)) return false;
    const std::string image = ReadFile(Here / "fw.QNF");
    const std::string flash = ReadFile(Here / saved);
    return image.size() > kStartOffset && flash.size() == image.size() &&
           std::equal(image.begin() + kStartOffset, image.end(), flash.begin() + kStartOffset);
  }
  // The history's records as its reader gives them: an update's ending in place of its start.
  std::vector<qnf::UpdateRecord> HistoryRecords() const {
    return qnf::ReadUpdateHistory(Here / "state" / "WiFiUpdate" / "history.jsonl").Records;
  }
  std::string Image() const { return (Here / "fw.QNF").string(); }
  std::string Traces() const { return (Here / "traces").string(); }

  ScratchFolder Folder;
  const std::filesystem::path Here = std::filesystem::path(Folder.PathOf("."));
  std::map<int, std::unique_ptr<GroupProcess>> Controllers;  // by their number, from 1
};

// Every controller is updated, and each one that fails says so with its own details, led by its
// address; the others complete whatever became of it, each with its flash, trace and record.
void ExpectARowUpdated(ManyControllers& test, const CliResult& run, int count, int failing,
                       int silent) {
  EXPECT_EQ(run.Status, kSomeFailedStatus) << run.Out << run.Err;
  // No line of one controller's breaks into another's.
  std::set<std::string> addresses;
  for (int controller = 1; controller <= count; ++controller)
    addresses.insert(AddressOf(controller));
  for (const std::string& line : Lines(run.Out + run.Err)) {
    if (line.empty() || line.starts_with("Address ")) continue;
    const std::string lead = line.substr(0, line.find_first_of(": "));
    EXPECT_TRUE(addresses.contains(lead)) << line;
  }
  for (int controller = 1; controller <= count; ++controller) {
    SCOPED_TRACE(AddressOf(controller));
    const std::string address = AddressOf(controller);
    const std::vector<std::string> row = TableRow(run.Out, address);
    ASSERT_GE(row.size(), 3u) << run.Out;
    const std::string trace = ReadFile(std::filesystem::path(test.Traces()) / (address + ".log"));
    EXPECT_NE(trace.find("command wifiupdate-cli update " + test.Image() + " --address " + address +
                         "\n"),
              std::string::npos)
        << trace.substr(0, 600);
    if (controller == failing) {
      EXPECT_EQ(row[2], "update-failed");
      EXPECT_NE(run.Err.find(address +
                             ": Error: Firmware update failed. Cycle power to motor "
                             "controller and try again!\n" +
                             address + ":   MCU 1, block 3 of 4"),
                std::string::npos)
          << run.Err;
      EXPECT_NE(trace.find("outcome update-failed"), std::string::npos);
    } else if (controller == silent) {
      EXPECT_EQ(row[2], "cannot-connect");
      EXPECT_NE(run.Err.find(address + ": Error: Can not connect to a motor controller.\n" +
                             address + ":   No controller answered at \"" + address + "\""),
                std::string::npos)
          << run.Err;
      EXPECT_NE(trace.find("outcome cannot-connect"), std::string::npos);
    } else {
      EXPECT_EQ(row, (std::vector<std::string>{address, "0x0B", "complete", "1.3.0B", "-"}));
      EXPECT_NE(run.Out.find(address + ": Update Complete. Turn off power.\n"), std::string::npos);
      EXPECT_EQ(Count(run.Err, address + ":"), 0u) << run.Err;
      EXPECT_TRUE(test.FlashHoldsTheImage(controller));
      EXPECT_NE(trace.find("outcome complete"), std::string::npos);
    }
  }
  // Every update that reached its controller is recorded once, with its own trace.
  std::multiset<std::string> recorded;
  for (const qnf::UpdateRecord& record : test.HistoryRecords()) {
    const std::string& address = record.Address;
    recorded.insert(address);
    EXPECT_EQ(record.Trace, (std::filesystem::path(test.Traces()) / (address + ".log")).string());
    const int controller = std::stoi(address.substr(address.rfind('.') + 1)) - 1;
    EXPECT_EQ(record.Outcome, controller == failing ? "update-failed" : "complete");
  }
  std::multiset<std::string> expected(addresses.begin(), addresses.end());
  expected.erase(AddressOf(silent));
  EXPECT_EQ(recorded, expected);
}

TEST_F(ManyControllers, TwoAndAnAddressWithNoControllerAreUpdatedAtOnce) {
  StartController(1);
  StartController(2, {"--fault", kChecksumFault});
  AwaitControllers();
  const CliResult run = RunCli({"update", Image(), "--address", AddressOf(1), "--address",
                                AddressOf(2), "--address", AddressOf(3), "--trace", Traces()});
  ExpectARowUpdated(*this, run, 3, 2, 3);
}

TEST_F(ManyControllers, SixteenAreUpdatedAtOnce) {
  constexpr int kCount = 16;
  constexpr int kFailing = 5;
  constexpr int kSilent = 11;
  std::vector<std::string> words{"update", Image(), "--trace", Traces()};
  for (int controller = 1; controller <= kCount; ++controller) {
    if (controller == kFailing) {
      StartController(controller, {"--fault", kChecksumFault});
    } else if (controller != kSilent) {
      StartController(controller);
    }
    words.insert(words.end(), {"--address", AddressOf(controller)});
  }
  AwaitControllers();
  const CliResult run = RunCli(words);
  ExpectARowUpdated(*this, run, kCount, kFailing, kSilent);
}

// --json: a line per controller, in the order of the addresses, each the object that one
// --address gives with its "address".
TEST_F(ManyControllers, JsonIsALinePerControllerInTheOrderGiven) {
  StartController(1);
  StartController(2, {"--mode", "bootloader"});
  AwaitControllers();
  const CliResult run =
      RunCli({"version", "--json", "--address", AddressOf(2), "--address", AddressOf(1)});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  const std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  const json boot = json::parse(lines[0]);
  const json application = json::parse(lines[1]);
  EXPECT_EQ(boot.at("address"), AddressOf(2));
  EXPECT_EQ(boot.at("boot_loader"), true);
  EXPECT_EQ(boot.at("version"), nullptr);
  EXPECT_EQ(application.at("address"), AddressOf(1));
  EXPECT_EQ(application.at("command"), "version");
  EXPECT_EQ(application.at("status"), 0);
  EXPECT_EQ(application.at("result"), "version-shown");
  EXPECT_EQ(application.at("boot_loader"), false);
  EXPECT_EQ(application.at("version"), "1.3.0B");
  EXPECT_EQ(application.at("errors"), json::array());
}

// The table says which one runs which version, and that a boot loader runs none.
TEST_F(ManyControllers, TheTableGivesEachOnesVersion) {
  StartController(1);
  StartController(2, {"--mode", "bootloader"});
  AwaitControllers();
  const CliResult run = RunCli({"version", "--address", AddressOf(1), "--address", AddressOf(2)});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(TableRow(run.Out, AddressOf(1)),
            (std::vector<std::string>{AddressOf(1), "-", "version-shown", "1.3.0B", "-"}));
  EXPECT_EQ(TableRow(run.Out, AddressOf(2)),
            (std::vector<std::string>{AddressOf(2), "-", "version-shown", "-", "-"}))
      << run.Out;
}

// Read once for all: a file that cannot be opened is refused once, and nothing is sent.
TEST_F(ManyControllers, AnImageThatCannotBeOpenedIsRefusedOnceForAll) {
  const CliResult run = RunCli({"update", (Here / "missing.QNF").string(), "--address",
                                AddressOf(1), "--address", AddressOf(2), "--trace", Traces()});
  EXPECT_EQ(run.Status, kFileOpenErrorStatus);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(Count(run.Err, "Error: File open error."), 1u) << run.Err;
  EXPECT_TRUE(run.Err.starts_with("Error: File open error.\n")) << run.Err;
  EXPECT_TRUE(std::filesystem::is_empty(Traces()));
}

// The traces' folder is made before anything is sent; a file in its place refuses the command
// line.
TEST_F(ManyControllers, ATraceFolderThatCannotBeMadeIsRefusedBeforeAnythingIsSent) {
  const std::string file = Folder.Write("traces", {'x'});
  const CliResult run = RunCli(
      {"update", Image(), "--address", AddressOf(1), "--address", AddressOf(2), "--trace", file});
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_TRUE(run.Err.starts_with("Error: cannot make the trace folder " + file + "\n")) << run.Err;
  EXPECT_FALSE(std::filesystem::exists(Here / "state" / "WiFiUpdate" / "history.jsonl"));
}

// Ctrl-C stops every controller, and says so once; one still waiting for its turn is not begun.
TEST_F(ManyControllers, CtrlCStopsThemAllAndSaysSoOnce) {
  CliProcess run({"version", "--address", AddressOf(1), "--address", AddressOf(2), "--address",
                  AddressOf(3), "--jobs", "2", "--trace", Traces()});
  ASSERT_TRUE(run.WaitForOutput(AddressOf(1) + ": Trying to connect", 10s)) << run.Err();
  run.Interrupt();
  ASSERT_EQ(run.WaitFor(10s), kStoppedStatus) << run.Out() << run.Err();
  EXPECT_EQ(run.Err(), "Stopped.\n");
  for (int controller = 1; controller <= 3; ++controller) {
    const std::vector<std::string> row = TableRow(run.Out(), AddressOf(controller));
    ASSERT_GE(row.size(), 3u) << run.Out();
    EXPECT_EQ(row[2], "stopped");
  }
  EXPECT_NE(
      ReadFile(std::filesystem::path(Traces()) / (AddressOf(1) + ".log")).find("outcome stopped"),
      std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Traces()) / (AddressOf(3) + ".log")));
}

// On a terminal each controller keeps one line, redrawn in place, that ends with its outcome.
TEST_F(ManyControllers, OnATerminalEachControllerHasOneLine) {
  StartController(1);
  StartController(2);
  AwaitControllers();
  CliProcess run({"version", "--address", AddressOf(1), "--address", AddressOf(2)},
                 StandardOutput::Terminal, 60);
  ASSERT_EQ(run.WaitFor(20s), 0) << run.Out() << run.Err();
  const std::string out = run.Out();
  for (int controller = 1; controller <= 2; ++controller) {
    EXPECT_NE(out.find(AddressOf(controller) + ": version-shown, 1.3.0B"), std::string::npos)
        << out;
  }
  // Each redraw goes back up to the first controller's line rather than adding lines, and the
  // table follows the lines as they ended.
  EXPECT_NE(out.find("\r\x1b[A\x1b[A" + AddressOf(1) + ": "), std::string::npos) << out;
  EXPECT_NE(out.find("Address    Model  Outcome"), std::string::npos) << out;
}

}  // namespace
}  // namespace qnf::cli::test
