// The history of updates, through the real program: what an update against the simulator
// records, how `history` lists the records, and what is left after a crash in the middle of an
// append. Each test has a state folder of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "simulator/ControllerSimulator.h"
#include "tests/cli/CliProcess.h"
#include "tests/cli/LoopbackAddress.h"
#include "tests/support/Controllers.h"

extern char** environ;

namespace qnf::cli::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using sim::SimulatorConfig;
using namespace controllers;

constexpr std::uint16_t kControllerPort = 11880;
// sha256sum of the images of tests/support/Controllers.h.
constexpr auto kType8Sha256 = "57569ef534f152351077cbedf5cee6652719926959d2ef104f745e7d0e082d9e";
constexpr auto kType8OtherModelSha256 =
    "07fefc6e15c08b11507238c4a1493848365553e871052504c200c87122d24b36";
constexpr auto kTwoMcuSha256 = "8f8a12c59a5b6fc439aef7efd6ac7ac0d61fab6ef2b8e78a01b5628a172353ed";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The programs' state folder is the test's own while it runs.
class History : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* state = std::getenv("XDG_STATE_HOME")) Saved = state;
    setenv("XDG_STATE_HOME", Files.PathOf("state").c_str(), 1);
  }
  void TearDown() override {
    if (Saved) {
      setenv("XDG_STATE_HOME", Saved->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    if (Controller) Controller->Stop();
  }

  std::filesystem::path HistoryFile() const {
    return std::filesystem::path(Files.PathOf("state")) / "WiFiUpdate" / "history.jsonl";
  }

  void StartController(SimulatorConfig config) {
    if (Controller) Controller->Stop();
    config.Address = Address;
    config.Port = kControllerPort;
    config.WakeReply = ".";
    Controller = std::make_unique<sim::ControllerSimulator>(std::move(config));
    Controller->Start();
  }

  CliResult Update(const std::string& image, const std::vector<std::string>& more = {}) {
    std::vector<std::string> words{"update", image, "--address", Address};
    words.insert(words.end(), more.begin(), more.end());
    return RunCli(words);
  }

  const std::string Address = LoopbackAddressForThisTest();
  ScratchFolder Files;
  std::unique_ptr<sim::ControllerSimulator> Controller;
  std::optional<std::string> Saved;
};

// ---------------------------------------------------------------------------------------------
// What an update records.

struct RecordCase {
  const char* Name;
  std::function<std::optional<SimulatorConfig>()> Controller;  // none: nothing listens
  std::function<std::vector<std::uint8_t>()> Image;            // none: the file is missing
  std::vector<std::string> Words;                              // after the image and the address
  int Status;
  // The record's fields but the time and the duration; null: no record at all. "<image>" and
  // "<trace>" stand for the test's own files, "<address>" for its address.
  json Expected;
};

void PrintTo(const RecordCase& c, std::ostream* out) {
  *out << c.Name;
}

json Record(json changes) {
  json record = {{"tool_version", QNF_SHOWN_VERSION},
                 {"address", "<address>"},
                 {"dongle", false},
                 {"model", "0x0B"},
                 {"mcus", 1},
                 {"image", "<image>"},
                 {"image_size", 16384},
                 {"image_sha256", kType8Sha256},
                 {"version_before", nullptr},
                 {"version_after", nullptr},
                 {"outcome", "complete"},
                 {"trace", nullptr},
                 {"label", nullptr}};
  record.update(changes);
  return record;
}

SimulatorConfig Type8FailingBlock2() {
  SimulatorConfig config = Type8BootLoader();
  config.Faults = {{sim::CommandKind::Block, 2, sim::FaultAction::WrongChecksum, 0}};
  return config;
}

const RecordCase kRecordCases[] = {
    {"CompleteWithALabelAndATrace",
     Type8BootLoader,
     [] { return Type8Image(); },
     {"--label", "Truck 7, \"left\"", "--trace", "<trace>"},
     0,
     Record({{"label", "Truck 7, \"left\""}, {"trace", "<trace>"}})},
    {"AnApplicationOfTwoMcus",
     TwoMcuApplication,
     TwoMcuImage,
     {"--dongle"},
     0,
     Record({{"dongle", true},
             {"model", "0x04"},
             {"mcus", 2},
             {"image_size", 0x8000},
             {"image_sha256", kTwoMcuSha256},
             {"version_before", "1.3.04"}})},
    {"AChecksumFailure",
     Type8FailingBlock2,
     [] { return Type8Image(); },
     {},
     1,
     Record({{"outcome", "update-failed"}})},
    {"AnImageForAnotherModel",
     Type8BootLoader,
     [] { return Type8Image(0x09); },
     {},
     9,
     Record({{"outcome", "wrong-model-byte"}, {"image_sha256", kType8OtherModelSha256}})},
    {"NoControllerAtTheAddress",
     [] { return std::nullopt; },
     [] { return Type8Image(); },
     {},
     3,
     nullptr},
    {"AMissingImage", Type8BootLoader, nullptr, {}, 7, nullptr},
};

class UpdateRecords : public History, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(UpdateRecords, AreWrittenForEveryUpdateThatReachedTheControllerAndNoOther) {
  const RecordCase& c = GetParam();
  if (const auto config = c.Controller()) StartController(*config);
  const std::string image =
      c.Image ? Files.Write("fw.QNF", c.Image()) : Files.PathOf("missing.QNF");
  const std::string trace = Files.PathOf("update.trace");
  std::vector<std::string> words = c.Words;
  for (std::string& word : words) {
    if (word == "<trace>") word = trace;
  }

  const CliResult result = Update(image, words);
  EXPECT_EQ(result.Status, c.Status) << result.Err;
  EXPECT_EQ(result.Err.find("Warning"), std::string::npos) << result.Err;
  if (c.Expected.is_null()) {
    EXPECT_FALSE(std::filesystem::exists(HistoryFile()));
    return;
  }
  const std::vector<std::string> lines = Lines(ReadFile(HistoryFile()));
  // An update that went on to programming is on record from before its first entry command, as
  // unfinished, and then with its ending under the same id; one refused before, only at its end.
  const std::string outcome = c.Expected.at("outcome").get<std::string>();
  const bool programmed = outcome == "complete" || outcome == "update-failed";
  ASSERT_EQ(lines.size(), programmed ? 2u : 1u);
  json record = json::parse(lines.back());
  if (programmed) {
    const json started = json::parse(lines.front());
    EXPECT_EQ(started.at("outcome"), "unfinished");
    EXPECT_EQ(started.at("time"), record.at("time"));
    EXPECT_EQ(started.at("image_sha256"), record.at("image_sha256"));
    ASSERT_TRUE(record.contains("id"));
    EXPECT_EQ(started.at("id"), record.at("id"));
    record.erase("id");
  } else {
    EXPECT_FALSE(record.contains("id"));
  }
  EXPECT_TRUE(std::regex_match(record.at("time").get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << record.at("time");
  EXPECT_GT(record.at("duration_s").get<double>(), 0.0);
  record.erase("time");
  record.erase("duration_s");
  std::string expected = c.Expected.dump();
  for (const auto& [mark, text] : {std::pair<std::string, std::string>{"<image>", image},
                                   {"<trace>", trace},
                                   {"<address>", Address}}) {
    for (auto at = expected.find(mark); at != std::string::npos; at = expected.find(mark)) {
      expected.replace(at, mark.size(), text);
    }
  }
  EXPECT_EQ(record, json::parse(expected));
  if (std::ranges::find(c.Words, "--trace") != c.Words.end()) {
    EXPECT_NE(ReadFile(trace).find(" ms  image sha256 " +
                                   record.at("image_sha256").get<std::string>() + "\n"),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(History, UpdateRecords, ::testing::ValuesIn(kRecordCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A record that cannot be written never fails the update: a warning, and a note in the trace.
// The controller runs the version it ran before once power-cycled: a boot loader that kept the
// old application shows just that. Confirmed only when the person expects it, or when the history
// has this image confirmed running that version.
struct SameVersionCase {
  const char* Name;
  std::vector<std::string> Words;  // after --confirm
  std::string HistoryBefore;       // the history's lines before the update
  int Status;
  const char* Result;
  const char* LastLine;
};

void PrintTo(const SameVersionCase& c, std::ostream* out) {
  *out << c.Name;
}

const std::string kConfirmedAs1304 = json{{"time", "2026-12-15T14:40:02+01:00"},
                                          {"tool_version", "1.89"},
                                          {"address", "ctl"},
                                          {"dongle", false},
                                          {"image", "fw.QNF"},
                                          {"image_sha256", kTwoMcuSha256},
                                          {"version_after", "1.3.04"},
                                          {"outcome", "confirmed"},
                                          {"duration_s", 61.0}}
                                         .dump() +
                                     "\n";

const SameVersionCase kSameVersionCases[] = {
    {"Unexpected",
     {},
     "",
     15,
     "same-version-unproven",
     "Still 1.3.04: a new firmware of that version, or the old one kept?"},
    {"Expected",
     {"--expect-same-version"},
     "",
     0,
     "confirmed-same-version",
     "Running 1.3.04, the same version as before, as expected."},
    // Past a line that a crash cut short.
    {"ConfirmedBeforeInTheHistory",
     {},
     kConfirmedAs1304 + kConfirmedAs1304.substr(0, 50) + "\n",
     0,
     "confirmed-same-version",
     "Running 1.3.04, the same version as before, as expected."},
};

class SameVersion : public History, public ::testing::WithParamInterface<SameVersionCase> {};

TEST_P(SameVersion, IsNoProofUnlessExpected) {
  const SameVersionCase& c = GetParam();
  SimulatorConfig config = TwoMcuApplication();
  config.PowerCycleAfterUpdate =
      sim::PowerCycle{std::chrono::milliseconds(200), std::chrono::milliseconds(500), true,
                      sim::VersionReplyFor("010304")};
  StartController(config);
  if (!c.HistoryBefore.empty()) {
    std::filesystem::create_directories(HistoryFile().parent_path());
    std::ofstream(HistoryFile(), std::ios::binary) << c.HistoryBefore;
  }
  std::vector<std::string> words{"--confirm", "--confirm-wait", "20", "--json"};
  words.insert(words.end(), c.Words.begin(), c.Words.end());

  const CliResult result = Update(Files.Write("fw.QNF", TwoMcuImage()), words);
  EXPECT_EQ(result.Status, c.Status) << result.Err;
  const json object = json::parse(result.Out);
  EXPECT_EQ(object["result"], c.Result);
  EXPECT_EQ(object["version_after"], "1.3.04");
  EXPECT_EQ(object["confirmation"].back(), c.LastLine);
  // Recorded as it ended, for the next look-up.
  const std::vector<std::string> lines = Lines(ReadFile(HistoryFile()));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(json::parse(lines.back())["outcome"], c.Result);
}

INSTANTIATE_TEST_SUITE_P(History, SameVersion, ::testing::ValuesIn(kSameVersionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(History, ARecordThatCannotBeWrittenIsAWarningNotAFailure) {
  StartController(Type8BootLoader());
  // A file where the state folder should be.
  std::ofstream(Files.PathOf("state")) << "not a folder";
  const std::string trace = Files.PathOf("update.trace");

  const CliResult result = Update(Files.Write("fw.QNF", Type8Image()), {"--trace", trace});

  EXPECT_EQ(result.Status, 0);
  EXPECT_TRUE(result.Out.ends_with("\nUpdate Complete. Turn off power.\n")) << result.Out;
  EXPECT_EQ(result.Err, "Warning: the update is not recorded in the history \"" +
                            HistoryFile().string() + "\": Not a directory\n");
  EXPECT_NE(ReadFile(trace).find(" ms  history not recorded in \"" + HistoryFile().string() +
                                 "\": Not a directory\n"),
            std::string::npos);
  EXPECT_NE(ReadFile(trace).find(" ms  outcome complete\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// What `history` shows.

// Three records as the tool writes them, the middle one with every field.
const std::string kThreeRecords =
    R"({"address":"192.0.2.10","dongle":false,"duration_s":5.2,"image":"fw.QNF","image_sha256":"57569ef534f152351077cbedf5cee6652719926959d2ef104f745e7d0e082d9e","image_size":16384,"label":null,"mcus":1,"model":"0x0B","outcome":"complete","time":"2026-12-14T09:05:11+01:00","tool_version":"1.89","trace":null,"version_after":null,"version_before":null})"
    "\n"
    R"({"address":"ctl.lan","dongle":true,"duration_s":61.0,"image":"truck.QNF","image_sha256":"8f8a12c59a5b6fc439aef7efd6ac7ac0d61fab6ef2b8e78a01b5628a172353ed","image_size":32768,"label":"Van \"B\", left","mcus":2,"model":"0x04","outcome":"confirmed","time":"2026-12-15T14:40:02+01:00","tool_version":"1.89","trace":"/var/tmp/t.log","version_after":"1.4.04","version_before":"1.3.04"})"
    "\n"
    R"({"address":"192.0.2.10","dongle":false,"duration_s":3.9,"image":"fw.QNF","image_sha256":"57569ef534f152351077cbedf5cee6652719926959d2ef104f745e7d0e082d9e","image_size":16384,"label":"Bench","mcus":1,"model":"0x0B","outcome":"update-failed","time":"2026-12-16T18:32:29+01:00","tool_version":"1.89","trace":null,"version_after":null,"version_before":null})"
    "\n";

constexpr auto kHead =
    "time                 label          address     model  image      version           outcome\n";
constexpr auto kFirst =
    "2026-12-14 09:05:11  -              192.0.2.10  0x0B   fw.QNF     - -> -            "
    "complete\n";
constexpr auto kSecond =
    "2026-12-15 14:40:02  Van \"B\", left  ctl.lan     0x04   truck.QNF  1.3.04 -> 1.4.04  "
    "confirmed\n";
constexpr auto kThird =
    "2026-12-16 18:32:29  Bench          192.0.2.10  0x0B   fw.QNF     - -> -            "
    "update-failed\n";

TEST_F(History, ListsTheRecordsOldestFirstAsATableAsCsvAndAsJson) {
  std::filesystem::create_directories(HistoryFile().parent_path());
  std::ofstream(HistoryFile(), std::ios::binary) << kThreeRecords;

  // The table ends by naming the file, so that a person can find it.
  const std::string fileLine = "History file: " + HistoryFile().string() + "\n";
  const CliResult table = RunCli({"history"});
  EXPECT_EQ(table.Status, 0);
  EXPECT_EQ(table.Err, "");
  EXPECT_EQ(table.Out, std::string(kHead) + kFirst + kSecond + kThird + fileLine);

  const CliResult last = RunCli({"history", "--last", "2"});
  EXPECT_EQ(last.Out, std::string(kHead) + kSecond + kThird + fileLine);
  EXPECT_EQ(RunCli({"--last=5", "history"}).Out, table.Out) << "more than there are: all";

  const CliResult csv = RunCli({"history", "--csv", "--last", "2"});
  EXPECT_EQ(csv.Status, 0);
  EXPECT_EQ(csv.Out,
            "time,tool_version,address,dongle,model,mcus,image,image_size,image_sha256,"
            "version_before,version_after,outcome,duration_s,trace,label\r\n"
            "2026-12-15T14:40:02+01:00,1.89,ctl.lan,true,0x04,2,truck.QNF,32768,"
            "8f8a12c59a5b6fc439aef7efd6ac7ac0d61fab6ef2b8e78a01b5628a172353ed,1.3.04,1.4.04,"
            "confirmed,61.0,/var/tmp/t.log,\"Van \"\"B\"\", left\"\r\n"
            "2026-12-16T18:32:29+01:00,1.89,192.0.2.10,false,0x0B,1,fw.QNF,16384,"
            "57569ef534f152351077cbedf5cee6652719926959d2ef104f745e7d0e082d9e,,,update-failed,"
            "3.9,,Bench\r\n");

  const CliResult asJson = RunCli({"history", "--json", "--last", "1"});
  EXPECT_EQ(asJson.Status, 0);
  EXPECT_EQ(asJson.Err, "");
  const json object = json::parse(asJson.Out);
  EXPECT_EQ(object.at("command"), "history");
  EXPECT_EQ(object.at("status"), 0);
  EXPECT_EQ(object.at("result"), "history-listed");
  EXPECT_EQ(object.at("errors"), json::array());
  EXPECT_EQ(object.at("file"), HistoryFile().string());
  EXPECT_EQ(object.at("records"), json::array({json::parse(Lines(kThreeRecords).back())}));
  EXPECT_EQ(object.at("warnings"), json::array());
}

// `--last N` reads the last N records and the lines among them: a damaged line before them is
// none of its business, one between them or after them is.
TEST_F(History, TheLastRecordsWarnOnlyAboutTheLinesAmongThem) {
  const std::vector<std::string> records = Lines(kThreeRecords);
  const std::string cut = records[0].substr(0, 40);
  std::filesystem::create_directories(HistoryFile().parent_path());
  // Lines: 1 cut, 2 first, 3 cut, 4 second, 5 third, 6 cut.
  std::ofstream(HistoryFile(), std::ios::binary) << cut << "\n"
                                                 << records[0] << "\n"
                                                 << cut << "\n"
                                                 << records[1] << "\n"
                                                 << records[2] << "\n"
                                                 << cut;
  const auto warning = [this](int line) {
    return "line " + std::to_string(line) + " of " + HistoryFile().string() +
           " is no whole record (cut short, or damaged): skipped";
  };

  struct Case {
    std::vector<std::string> Words;
    std::vector<int> WarnedLines;
  };
  const Case cases[] = {
      {{"history"}, {1, 3, 6}},
      {{"history", "--last", "3"}, {3, 6}},
      {{"history", "--last", "2"}, {6}},
      {{"history", "--last", "9"}, {1, 3, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Words.back());
    std::string expected;
    json warnings = json::array();
    for (const int line : c.WarnedLines) {
      expected += "Warning: " + warning(line) + "\n";
      warnings.push_back(warning(line));
    }
    EXPECT_EQ(RunCli(c.Words).Err, expected);
    std::vector<std::string> asJson = c.Words;
    asJson.push_back("--json");
    EXPECT_EQ(json::parse(RunCli(asJson).Out).at("warnings"), warnings);
  }
}

TEST_F(History, SaysSoWhenNothingIsRecordedYet) {
  const CliResult text = RunCli({"history"});
  EXPECT_EQ(text.Status, 0);
  EXPECT_EQ(text.Out,
            "No update has been recorded yet: there is no \"" + HistoryFile().string() + "\".\n");
  EXPECT_EQ(text.Err, "");
  const json object = json::parse(RunCli({"history", "--json"}).Out);
  EXPECT_EQ(object.at("status"), 0);
  EXPECT_EQ(object.at("records"), json::array());
  const std::string csv = RunCli({"history", "--csv"}).Out;
  EXPECT_TRUE(csv.starts_with("time,tool_version,") && csv.find("\r\n") + 2 == csv.size())
      << "the head row alone: " << csv;
}

// ---------------------------------------------------------------------------------------------
// A crash in the middle of an append.

TEST_F(History, ALineCutShortIsSkippedWithAWarningAndTheNextUpdateIsRecordedWhole) {
  StartController(Type8BootLoader());
  const std::string image = Files.Write("fw.QNF", Type8Image());
  ASSERT_EQ(Update(image, {"--label", "one"}).Status, 0);
  ASSERT_EQ(Update(image, {"--label", "two"}).Status, 0);
  // As a power loss in the middle of the second update's last append may leave it: its start,
  // on record before its first entry command, still says it was programmed, and with what.
  std::filesystem::resize_file(HistoryFile(), std::filesystem::file_size(HistoryFile()) - 30);

  const CliResult listed = RunCli({"history"});
  EXPECT_EQ(listed.Status, 0);
  const std::vector<std::string> rows = Lines(listed.Out);
  ASSERT_EQ(rows.size(), 4u) << listed.Out;
  EXPECT_NE(rows[1].find("  one  "), std::string::npos) << rows[1];
  EXPECT_NE(rows[2].find("  two  "), std::string::npos) << rows[2];
  EXPECT_NE(rows[2].find("unfinished"), std::string::npos) << rows[2];
  EXPECT_EQ(rows[3], "History file: " + HistoryFile().string());
  EXPECT_EQ(listed.Err, "Warning: line 4 of " + HistoryFile().string() +
                            " is no whole record (cut short, or damaged): skipped\n");

  ASSERT_EQ(Update(image, {"--label", "three"}).Status, 0);
  const json object = json::parse(RunCli({"history", "--json"}).Out);
  ASSERT_EQ(object.at("records").size(), 3u);
  EXPECT_EQ(object.at("records")[0].at("label"), "one");
  EXPECT_EQ(object.at("records")[1].at("outcome"), "unfinished");
  EXPECT_EQ(object.at("records")[2].at("label"), "three");
  EXPECT_EQ(object.at("records")[2].at("outcome"), "complete");
  EXPECT_EQ(object.at("records")[2].at("image_sha256"), kType8Sha256);
  EXPECT_EQ(object.at("warnings").size(), 1u);
}

// The computer dies in the middle of programming: the history still says that this controller was
// being programmed, with which image, as an update that never ended.
TEST_F(History, AnUpdateKilledInTheMiddleOfProgrammingIsOnRecordAsUnfinished) {
  SimulatorConfig config = Type8BootLoader();
  // The second block's reply held back long enough for the kill to land while it is awaited.
  config.Faults = {{sim::CommandKind::Block, 2, sim::FaultAction::Delay, 10000}};
  StartController(config);
  const std::string image = Files.Write("fw.QNF", Type8Image());
  std::vector<std::string> argv{QNF_CLI_PROGRAM, "update",  image,  "--address",
                                Address,         "--label", "van 3"};
  std::vector<char*> pointers;
  for (std::string& word : argv) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t update = -1;
  Check(posix_spawn(&update, argv[0].c_str(), &quiet, nullptr, pointers.data(), environ),
        "posix_spawn");
  posix_spawn_file_actions_destroy(&quiet);
  const auto blocksHeard = [this] {
    return std::ranges::count_if(Controller->Trace(), [](const auto& entry) {
      return entry.Kind == sim::CommandKind::Block;
    });
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (blocksHeard() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(update, SIGKILL);
  int status = 0;
  waitpid(update, &status, 0);
  ASSERT_GE(blocksHeard(), 2) << "the update never reached its second block";
  ASSERT_TRUE(WIFSIGNALED(status));

  const json object = json::parse(RunCli({"history", "--json"}).Out);
  ASSERT_EQ(object.at("records").size(), 1u) << object.dump();
  const json& record = object.at("records")[0];
  EXPECT_EQ(record.at("outcome"), "unfinished");
  EXPECT_EQ(record.at("image_sha256"), kType8Sha256);
  EXPECT_EQ(record.at("model"), "0x0B");
  EXPECT_EQ(record.at("label"), "van 3");
  const CliResult listed = RunCli({"history"});
  EXPECT_NE(listed.Out.find("unfinished"), std::string::npos) << listed.Out;
}

// Runs the writer: `count` records labelled "label 0", "label 1", ...; 0: until killed.
pid_t StartWriter(const std::string& file, int count, const std::string& label) {
  std::vector<std::string> argv{QNF_HISTORY_WRITER, file, std::to_string(count), label};
  std::vector<char*> pointers;
  for (std::string& word : argv) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  pid_t writer = -1;
  Check(posix_spawn(&writer, argv[0].c_str(), nullptr, nullptr, pointers.data(), environ),
        "posix_spawn");
  return writer;
}

// The writer killed at a moment of chance, a few times over: every record before the one it was
// writing is whole, `history` lists them all, and the next append is whole too.
TEST_F(History, AWriterKilledInTheMiddleOfAnAppendLeavesEveryEarlierRecordWhole) {
  std::filesystem::create_directories(HistoryFile().parent_path());
  const std::string file = HistoryFile().string();
  std::mt19937 random(std::random_device{}());
  std::size_t cutSoFar = 0;  // lines cut short by an earlier round, each on a line of its own
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string label = "round" + std::to_string(round);
    const pid_t writer = StartWriter(file, 0, label);
    // The moment of chance falls after its first record, however slowly a loaded machine starts it.
    const auto startBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadFile(HistoryFile()).find("\"" + label + " 0\"") == std::string::npos &&
           std::chrono::steady_clock::now() < startBy) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
    kill(writer, SIGKILL);
    ASSERT_EQ(WaitForExit(writer), 128 + SIGKILL);

    const std::string text = ReadFile(HistoryFile());
    const std::vector<std::string> lines = Lines(text);
    const auto ended = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const bool cut = !text.empty() && text.back() != '\n';
    // Every ended line is a whole record, but for the earlier rounds' cut ones; this round's are
    // numbered from 0 on without a gap.
    std::size_t damaged = 0;
    int next = 0;
    for (std::size_t i = 0; i < ended; ++i) {
      const json record = json::parse(lines[i], nullptr, false);
      if (record.is_discarded()) {
        ++damaged;
        continue;
      }
      if (record.at("label").get<std::string>().starts_with(label + " ")) {
        EXPECT_EQ(record.at("label"), label + " " + std::to_string(next)) << "line " << i + 1;
        ++next;
      }
    }
    EXPECT_EQ(damaged, cutSoFar);
    EXPECT_GT(next, 0) << "the writer wrote nothing in its time";

    const json listed = json::parse(RunCli({"history", "--json"}).Out);
    EXPECT_EQ(listed.at("records").size(), ended - cutSoFar);
    EXPECT_EQ(listed.at("warnings").size(), cutSoFar + (cut ? 1 : 0));

    ASSERT_EQ(WaitForExit(StartWriter(file, 1, label + "-after")), 0);
    const std::vector<std::string> after = Lines(ReadFile(HistoryFile()));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(json::parse(after.back()).at("label"), label + "-after 0");
    cutSoFar += cut ? 1 : 0;
  }
}

}  // namespace
}  // namespace qnf::cli::test
