// The commands that change nothing, run as the real program: check against the simulator on
// 127.0.0.1:11880 in the test's own network namespace, inspect and models with no controller at
// all; their JSON read back.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "simulator/ControllerSimulator.h"
#include "simulator/SimulatedModels.h"
#include "tests/cli/CliProcess.h"
#include "tests/cli/GroupProcess.h"
#include "tests/cli/PrivateLoopback.h"
#include "tests/support/Controllers.h"

namespace qnf::cli::test {
namespace {

using nlohmann::json;
using sim::CommandKind;
using sim::ControllerMode;
using sim::SimulatorConfig;
using namespace controllers;

// The simulated controller and the tool's --address both take this value, so the two meet on the
// loopback interface.
constexpr auto kLoopback = "127.0.0.1";
// No command line here names a port, so the tool has to reach this one by default. The simulator
// program, started without options, is expected to listen on it too.
constexpr std::uint16_t kControllerPort = 11880;

// Everything detection may send: a check that goes further has started an update.
const std::set<CommandKind> kDetection{CommandKind::WakeUU,    CommandKind::WakeByte,
                                       CommandKind::EchoProbe, CommandKind::Version,
                                       CommandKind::Identify,  CommandKind::AtSetup};

using Image = std::vector<std::uint8_t>;

// Model 0x06 in its boot loader behind a dongle that lost its serial settings: type 5, 0x10000
// bytes from 0x1400 with the model byte at 0xFFE0, inside the programmed range.
SimulatorConfig Type5BehindTheDongle() {
  SimulatorConfig config = BootLoader(0x06, 5, 0x1400, 0x10000);
  // This flag reaches only the simulator. The tool learns of the dongle from --dongle, which the
  // test adds when the row's own Dongle is true, so a row using this controller has to set both.
  config.Dongle = true;
  return config;
}

// One row drives both commands over the same image: inspect offline, then check against the
// controller. Rows are filled by position, so a new field in the middle shifts every row; the last
// three have defaults and are left out where the check is not ready.
struct ReportCase {
  const char* Name;
  // Controller and File are plain functions called inside the test body, so no image is built
  // while the table is initialized. A lambda in a row must capture nothing to convert to one.
  SimulatorConfig (*Controller)();
  Image (*File)();
  bool Dongle;
  // inspect
  int InspectStatus;
  std::string InspectResult;
  // Empty when no entry under by_size has a "fits" value. A row that expects a ready check needs
  // one, because the check's plan is compared with that entry's.
  std::optional<int> Fits;  // the model of the first profile of the image's size that it fits
  // check
  int CheckStatus;
  std::string CheckResult;
  // Compared as the only element of "errors", so a second error fails the row as well.
  std::string CheckError;  // when not ready
  int Mcus = 0;            // when ready
  int BlocksPerMcu = 0;
  // The plan gives a duration for both links, and Dongle chooses which of them is compared with
  // this.
  std::int64_t Milliseconds = 0;  // the estimate for the link in use
};

// GoogleTest finds this through the namespace of ReportCase, so it has to stay beside the type. It
// makes a failing row show its name instead of its raw bytes.
void PrintTo(const ReportCase& c, std::ostream* out) {
  *out << c.Name;
}

// The file rows each spoil one thing: 0x4001 bytes is one more than the 0x4000 of the type 8
// image, and model byte 0x09 replaces 0x0B at the right size. In the dongle row the pieces take 59
// x 16 x 200 = 188800 ms of the expected 190100.
const ReportCase kReports[] = {
    {"Fits", Type8BootLoader, [] { return Type8Image(); }, false, 0, "image-fits", 0x0B, 0,
     "ready-to-update", "", 1, 4, 1300},
    {"WrongSize", Type8BootLoader, [] { return Type8Image(0x0B, 0x4001); }, false, 8,
     "wrong-file-size", std::nullopt, 8, "wrong-file-size",
     "Not a valid motor controller firmware file."},
    {"WrongModelByte", Type8BootLoader, [] { return Type8Image(0x09); }, false, 9,
     "wrong-model-byte", std::nullopt, 9, "wrong-model-byte",
     "The firmware file is not for this motor controller."},
    {"TwoMcus", TwoMcuApplication, TwoMcuImage, false, 0, "image-fits", 0x04, 0, "ready-to-update",
     "", 2, 3, 2000},
    // 59 blocks of 16 pieces, 200 ms each.
    {"Type5ThroughTheDongle", Type5BehindTheDongle,
     [] { return SparseImage(0x10000, 0x1400, 1024, 0xFFE0, 0x06); }, true, 0, "image-fits", 0x06,
     0, "ready-to-update", "", 1, 59, 190100},
    {"RefusedModel",
     [] {
       // Only the controller's model differs from the first row. The image still fits 0x0B
       // offline, so inspect ends with 0 while check ends with 5: this refusal depends on what the
       // controller reports, not on the file.
       SimulatorConfig config = Type8BootLoader();
       config.ModelByte = 0x0A;
       return config;
     },
     [] { return Type8Image(); }, false, 0, "image-fits", 0x0B, 5, "usb-loader",
     "Please use the Quenlor.exe application and an USB cable connection to update the firmware"},
};

// The controller port is fixed, so the tests need a network of their own, where no other process
// holds the port or answers on it.
class InPrivateLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty reason means the private loopback is there. Skipping in SetUp also keeps the test
    // body from running.
    if (!WhyNoPrivateLoopback().empty()) GTEST_SKIP() << WhyNoPrivateLoopback();
  }
  ScratchFolder Files;
};

// What the system's own sha256sum makes of the file.
std::string Sha256Sum(const std::string& file) {
  // The single quotes keep spaces in the path together; a path that itself holds a single quote
  // would end them early.
  const std::string command = "sha256sum '" + file + "'";
  // The deleter closes the pipe and waits for the child on both returns, and is not called when
  // popen gave null.
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  // 64 hexadecimal digits and a final zero. fread adds no terminator, so the zero comes from the
  // initializer.
  char digest[65] = {};
  // The failure text can never equal a digest, so the caller's comparison fails and shows why.
  if (!pipe || std::fread(digest, 1, 64, pipe.get()) != 64) return "sha256sum failed";
  return digest;
}

// Ties the JSON "status" to the process's exit status, so a caller that checks one has checked
// both. Output that is not JSON makes parse throw, which GoogleTest reports as a failure. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
json Parsed(const CliResult& result) {
  EXPECT_EQ(result.Err, "") << "with --json everything goes to standard output";
  const json object = json::parse(result.Out);
  EXPECT_EQ(object.at("status"), result.Status);
  return object;
}

class Reports : public InPrivateLoopback, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(Reports, InspectAndCheckJudgeTheImageAsTheUpdateAndCheckSendsNoEntryCommand) {
  const ReportCase& c = GetParam();
  const std::string image = Files.Write("fw.QNF", c.File());

  // Inspect runs before the simulator exists, so its verdict cannot come from a controller.
  const json inspected = Parsed(RunCli({"inspect", image, "--json"}));
  EXPECT_EQ(inspected.at("status"), c.InspectStatus);
  EXPECT_EQ(inspected.at("sha256"), Sha256Sum(image));
  EXPECT_EQ(inspected.at("result"), c.InspectResult);
  // Starts as JSON null and keeps the first entry that fits; later ones are passed over. If it
  // stays null, it is compared below as an empty optional.
  json fitting;
  for (const json& match : inspected.at("by_size")) {
    if (!match.at("fits").is_null() && fitting.is_null()) fitting = match;
  }
  EXPECT_EQ(fitting.is_null() ? std::optional<int>() : std::optional<int>(fitting.at("fits")),
            c.Fits);

  // A copy is adjusted before the simulator is built from it, and kept afterwards: its Mode and
  // McuCount are what the controller's final state is compared with.
  SimulatorConfig config = c.Controller();
  config.Address = kLoopback;
  config.Port = kControllerPort;
  config.WakeReply = ".";
  sim::ControllerSimulator controller(config);
  controller.Start();
  std::vector<std::string> words{"check", image, "--address", kLoopback, "--json"};
  if (c.Dongle) words.push_back("--dongle");
  const json checked = Parsed(RunCli(words));

  EXPECT_EQ(checked.at("status"), c.CheckStatus);
  EXPECT_EQ(checked.at("result"), c.CheckResult);
  EXPECT_EQ(checked.at("sha256"), Sha256Sum(image)) << "ready or not";
  // Each error comes with its specifics; the offline ones' exact texts are the engine's tests'.
  EXPECT_EQ(inspected.at("details").size(), inspected.at("errors").size());
  for (const json& details : inspected.at("details")) EXPECT_NE(details, "");
  // No --trace was given, so the field is present but null.
  EXPECT_EQ(inspected.at("trace"), nullptr);
  EXPECT_EQ(checked.at("details").size(), checked.at("errors").size());
  for (const json& details : checked.at("details")) EXPECT_NE(details, "");
  if (c.CheckStatus == 0) {
    EXPECT_EQ(checked.at("errors"), json::array());
    // A controller still in its application can be ready too, so this follows the row's mode and
    // is not simply true.
    EXPECT_EQ(checked.at("boot_loader"), config.Mode == ControllerMode::BootLoader);
    EXPECT_EQ(checked.at("profile").at("mcus"), c.Mcus);
    EXPECT_EQ(checked.at("plan").at("blocks_per_mcu"), c.BlocksPerMcu);
    EXPECT_EQ(checked.at("plan").at("duration_ms").at(c.Dongle ? "dongle" : "direct"),
              c.Milliseconds);
    // Offline and against the controller, the same image comes to the same plan.
    EXPECT_EQ(checked.at("plan"), fitting.at("plan"));
    EXPECT_EQ(checked.at("profile"), fitting.at("profile"));
  } else {
    EXPECT_EQ(checked.at("errors"), json::array({c.CheckError}));
  }
  // Holds for the refused rows too: even a file of the wrong size is reported after this text.
  EXPECT_EQ(checked.at("texts").front(), "Trying to connect to a motor controller ...");

  // A set, because detection may repeat a command; only the kinds matter.
  std::set<CommandKind> heard;
  for (const sim::TraceEntry& entry : controller.Trace()) heard.insert(entry.Kind);
  // Entry is outside kDetection, so the loop below would catch it as well; this names the most
  // important one by itself.
  EXPECT_EQ(heard.count(CommandKind::Entry), 0u);
  for (const CommandKind kind : heard) {
    EXPECT_TRUE(kDetection.contains(kind)) << "an update's " << sim::CommandKindName(kind);
  }
  // MCUs are numbered from 1. An unchanged mode shows that the check left each of them where it
  // found it, whether in the application or the boot loader.
  for (int mcu = 1; mcu <= config.McuCount; ++mcu) {
    EXPECT_EQ(controller.Mcu(mcu).Mode, config.Mode) << "MCU " << mcu;
  }
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(CommandLine, Reports, ::testing::ValuesIn(kReports),
                         [](const auto& info) { return std::string(info.param.Name); });

// TEST_F cannot use the parameterized Reports fixture, so the single tests have this one.
class Report : public InPrivateLoopback {};

TEST_F(Report, CheckTellsAPersonWhatAnUpdateWouldDoAndThatItIsReady) {
  SimulatorConfig config = Type8BootLoader();
  config.Address = kLoopback;
  config.Port = kControllerPort;
  sim::ControllerSimulator controller(config);
  controller.Start();

  const CliResult result =
      RunCli({"check", Files.Write("fw.QNF", Type8Image()), "--address", kLoopback});

  EXPECT_EQ(result.Status, 0) << result.Err;
  // The whole output is compared, so any added line fails. The figures agree with each other:
  // 0xC00..0xCFF is 256 bytes, 4 blocks of 64, and 1.3 s is the 1300 ms of the first report row.
  // The digest changes with any byte of Type8Image.
  EXPECT_EQ(result.Out,
            "Trying to connect to a motor controller ...\n"
            "Wait...\n"
            "The controller waits in its boot loader.\n"
            "Model 0x0B (reported as 0x0B): 1 MCU, boot-loader type 8, image of 0x4000 bytes "
            "with its model byte at 0xBFC\n"
            "Image SHA-256: 57569ef534f152351077cbedf5cee6652719926959d2ef104f745e7d0e082d9e\n"
            "Programmed 0xC00..0xCFF: 4 blocks of 64 bytes per MCU\n"
            "Flash programming takes about 1.3 s directly.\n"
            "Ready to update.\n");
}

TEST_F(Report, InspectNamesTheModelsOfTheImagesSizeAndWhatItsByteFits) {
  // 0x5000 bytes is the size of two profiles; 0x85 stands for 0x80, of the first.
  const std::string image = Files.Write("fw.QNF", SparseImage(0x5000, 0x200, 64, 0x2, 0x85));
  const CliResult result = RunCli({"inspect", image});

  // One fitting profile is enough for status 0, although the image does not fit model 0x02, which
  // has the same size.
  EXPECT_EQ(result.Status, 0) << result.Err;
  // The image's identity under its size, as sha256sum gives it.
  EXPECT_TRUE(result.Out.starts_with(
      image +
      ": 20480 bytes, the image size of models 0x00, 0x01, 0x80, 0x90, 0x98, 0x02\n"
      "SHA-256: 4a936511c224a431c10f637a5b859cd3c0c60f857feb42795beff213fe21f302\n"))
      << result.Out;
  // 0x85 lies in 0x80-0x87, so it counts as model 0x80. The 64 bytes from 0x200 end at 0x23F and
  // make 4 blocks of 16.
  EXPECT_NE(result.Out.find("Models 0x00, 0x01, 0x80, 0x90, 0x98: 2 MCUs, boot-loader type 1, "
                            "model byte at 0x2\n"
                            "  the image's model byte 0x85 fits model 0x80 (controllers reporting "
                            "0x80-0x87)\n"
                            "  programmed 0x200..0x23F: 4 blocks of 16 bytes per MCU\n"),
            std::string::npos)
      << result.Out;
  EXPECT_NE(result.Out.find("Model 0x02: 1 MCU, boot-loader type 1, model byte at 0x2\n"
                            "  the image's model byte 0x85 does not fit it\n"),
            std::string::npos)
      << result.Out;
}

// A FIFO would hold the open until something writes to it, where Ctrl-C cannot reach: it is
// refused at once, as anything else that is not a file.
TEST_F(Report, InspectAndCheckOfAFileThatCannotBeOpenedFailAsTheUpdateWould) {
  const std::string fifo = Files.PathOf("fifo.QNF");
  // ASSERT, because without the FIFO its cases would only repeat the missing file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, std::string> files[] = {
      {Files.PathOf("missing.QNF"), "No such file or directory."}, {fifo, "Not a regular file."}};
  for (const auto& [file, reason] : files) {
    // No controller runs here, yet check has to end with 7 and not with the 3 of a failed
    // connection: the file is judged first.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"inspect", file},
          std::vector<std::string>{"check", file, "--address", kLoopback}}) {
      SCOPED_TRACE(words.front() + " " + file);
      // Started as a process with a time limit, so a tool that hangs on opening the FIFO fails
      // after 5 seconds instead of blocking the whole run.
      CliProcess program(words);
      EXPECT_EQ(program.WaitFor(std::chrono::seconds(5)), 7);
      EXPECT_EQ(program.Out(), "");
      const std::string error =
          "Error: File open error.\n  The file \"" + file + "\" cannot be opened: " + reason + "\n";
      EXPECT_TRUE(program.Err().starts_with(error)) << program.Err();
    }
  }
}

TEST_F(Report, ModelsListsTheTableAsJsonAndAsText) {
  const json listed = Parsed(RunCli({"models", "--json"}));
  EXPECT_EQ(listed.at("result"), "models-listed");
  // Returns a copy of the entry for a model, or null when it is not listed; calling at() on that
  // null throws and so fails the test.
  const auto model = [&listed](int code) {
    for (const json& entry : listed.at("models")) {
      if (entry.at("model") == code) return entry;
    }
    return json();
  };
  EXPECT_EQ(model(0x88).at("controller_codes"),
            json({0x0C, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D,
                  0x8E, 0x8F}));
  EXPECT_EQ(model(0x0B).at("profile"), json({{"mcus", 1},
                                             {"loader_type", 8},
                                             {"image_size", 0x4000},
                                             {"flash_length", 0x4000},
                                             {"start_address", 0xC00},
                                             {"model_byte_offset", 0xBFC}}));
  EXPECT_EQ(listed.at("refused").front().at("reason"), "usb-loader");
  EXPECT_EQ(listed.at("refused").front().at("codes"), json({0x0A}));

  const CliResult text = RunCli({"models"});
  EXPECT_EQ(text.Status, 0);
  // The text folds runs of consecutive codes that the JSON lists singly: 0x0E, 0x0F and 0x10 to
  // 0x13 become 0x0E-0x13, while 0x0C stands alone because 0x0D is absent. The leading line break
  // ties the match to the start of a row.
  EXPECT_NE(text.Out.find("\n0x88   1     6     0x20000   0x6000    at 0x5FFC   "
                          "0x0C, 0x0E-0x13, 0x88-0x8F  0x0C, 0x88-0x8F\n"),
            std::string::npos)
      << text.Out;
}

// ---------------------------------------------------------------------------------------------
// --json for the version query and for errors.

struct JsonCase {
  const char* Name;
  // Empty means that no simulator is started, so nothing answers the tool.
  std::optional<SimulatorConfig> Controller;
  std::vector<std::string> Words;
  // Only the fields named here are compared; others in the output are ignored, but a named one
  // that is missing fails the test.
  json Expected;  // these fields, as given
};

void PrintTo(const JsonCase& c, std::ostream* out) {
  *out << c.Name;
}

// "010340" is shown as 1.3.40, two digits a part without leading zeros. An empty list has to be
// written json::array(), since bare braces do not make one. The name of 300 letters and ".QNF" has
// 304 characters, over the 259 allowed, and is refused with no controller present. The last row
// shows that --json is obeyed even when the command line is refused, with a null command.
const JsonCase kJsonCases[] = {
    {"Version",
     Application("010340"),
     {"version", "--address", kLoopback, "--json"},
     {{"command", "version"},
      {"status", 0},
      {"result", "version-shown"},
      {"boot_loader", false},
      {"version", "1.3.40"},
      {"errors", json::array()},
      {"details", json::array()},
      {"trace", nullptr},
      {"texts", {"Trying to connect to a motor controller ...", "1.3.40"}}}},
    {"VersionOfABootLoader",
     Type8BootLoader(),
     {"version", "--address", kLoopback, "--json"},
     {{"status", 0}, {"boot_loader", true}, {"version", nullptr}}},
    {"NoController",
     std::nullopt,
     {"version", "--address", kLoopback, "--json", "--trace", "/dev/null"},
     {{"status", 3},
      {"result", "cannot-connect"},
      {"version", nullptr},
      {"errors", {"Can not connect to a motor controller."}},
      {"details",
       {"No controller answered at \"127.0.0.1\", UDP port 11880, directly (not through the "
        "Veldris Wi-Fi dongle).\nUsual causes: a wrong address; no power to the controller; this "
        "computer not on the controller's Wi-Fi network; a firewall that blocks UDP port 11880."}},
      {"trace", "/dev/null"}}},
    // The standard error text, with its full stop, as the standard box shows it.
    {"NameTooLong",
     std::nullopt,
     {"check", std::string(300, 'a') + ".QNF", "--address", kLoopback, "--json"},
     {{"status", 10},
      {"result", "system-error"},
      {"errors", {"Invalid filename."}},
      {"details", {"The file's name has 304 characters; the longest taken has 259."}}}},
    {"RefusedCommandLine",
     std::nullopt,
     {"version", "--address", kLoopback, "--json", "--confirm"},
     {{"command", nullptr},
      {"status", 2},
      {"result", "bad-usage"},
      {"errors", {"--confirm is for update"}}}},
};

class JsonObjects : public InPrivateLoopback, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(JsonObjects, AreOneObjectWithTheStatusItsNameAndTheTexts) {
  const JsonCase& c = GetParam();
  // Declared outside the condition so that the simulator lives until the tool has finished.
  std::unique_ptr<sim::ControllerSimulator> controller;
  if (c.Controller) {
    SimulatorConfig config = *c.Controller;
    config.Address = kLoopback;
    config.Port = kControllerPort;
    config.WakeReply = ".";
    controller = std::make_unique<sim::ControllerSimulator>(config);
    controller->Start();
  }
  const CliResult result = RunCli(c.Words);
  const json object = Parsed(result);
  for (const auto& [key, value] : c.Expected.items()) {
    EXPECT_EQ(object.at(key), value) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, JsonObjects, ::testing::ValuesIn(kJsonCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Needs no network, so it does not use the loopback fixture and also runs where that one skips.
// The spaces and line breaks around the texts tie them to whole entries of the help, not to a
// mention inside a sentence.
TEST(Help, DocumentsTheCommandsThatChangeNothingAndHowTheyEnd) {
  const CliResult help = RunCli({"--help"});
  EXPECT_EQ(help.Status, 0);
  for (const char* text :
       {"wifiupdate-cli check IMAGE --address A", "wifiupdate-cli inspect IMAGE [--json]",
        "wifiupdate-cli models [--json]", "--help | --version", "\n  --json ", "\n  --version ",
        "    0  models-listed ", "    0  image-fits ", "    0  ready-to-update "}) {
    EXPECT_NE(help.Out.find(text), std::string::npos) << text;
  }
}

TEST(ProgramVersion, BothProgramsGiveTheProjectsVersion) {
  const CliResult tool = RunCli({"--version"});
  EXPECT_EQ(tool.Status, 0);
  // Compared whole, so the version has to be the only output; both programs are held to the same
  // QNF_VERSION.
  EXPECT_EQ(tool.Out, std::string("wifiupdate-cli ") + QNF_VERSION + "\n");

  GroupProcess simulator({QNF_SIMULATOR_PROGRAM, "--version"}, "/", ProgramsPath());
  EXPECT_EQ(simulator.Wait(), 0);
  EXPECT_EQ(simulator.Out(), std::string("controller-sim ") + QNF_VERSION + "\n");
}

// ---------------------------------------------------------------------------------------------
// The simulator's images and the tool's table, written apart, must agree.

TEST_F(Report, EveryImageTheSimulatorWritesFitsItsModel) {
  for (const sim::SimulatedModel& model : sim::kSimulatedModels) {
    SCOPED_TRACE(int{model.ModelByte});
    // Decimal, both here and for --model: model 0x0B gives "model-11.QNF".
    const std::string name = "model-" + std::to_string(model.ModelByte) + ".QNF";
    {
      // The writer has to have ended with 0 before the tool reads the file, so that inspect sees a
      // complete image.
      GroupProcess writer({QNF_SIMULATOR_PROGRAM, "--model", std::to_string(model.ModelByte),
                           "--write-image", Files.PathOf(name)},
                          "/", ProgramsPath());
      ASSERT_EQ(writer.Wait(), 0) << writer.Err();
    }
    const json inspected = Parsed(RunCli({"inspect", Files.PathOf(name), "--json"}));
    ASSERT_EQ(inspected.at("status"), 0);
    // Profiles can share an image size, so status 0 alone would show only that some model fits.
    // The entries are searched for this very model.
    bool fitsItsModel = false;
    for (const json& match : inspected.at("by_size")) {
      fitsItsModel = fitsItsModel || match.at("fits") == model.ModelByte;
    }
    EXPECT_TRUE(fitsItsModel) << inspected.dump();
  }
}

// Its log shows what it took as a trace does: a byte that does not print as "·", so that a "~"
// it shows was a "~".
TEST_F(Report, TheSimulatorsLogShowsAByteThatDoesNotPrintAsTracesDo) {
  GroupProcess simulator({QNF_SIMULATOR_PROGRAM}, "/", ProgramsPath());
  // A datagram sent before the simulator has bound its port would be lost, and UDP would not send
  // it again.
  ASSERT_TRUE(WaitForFileText(simulator.OutPath(), "listening on", std::chrono::seconds(10)))
      << simulator.Err();
  const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sender, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(kControllerPort);
  // An array of characters, not a string, so no final zero is sent. 0x0B and 0x0D do not print and
  // 'U' and '~' do, which gives "·U~·" in the log.
  const char datagram[] = {'\x0B', 'U', '~', '\x0D'};
  EXPECT_EQ(sendto(sender, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to),
            static_cast<ssize_t>(sizeof datagram));
  close(sender);
  // The log is written by another process after the send returns, so the text is waited for.
  // \xC2\xB7 is "·" in UTF-8; a hexadecimal escape takes in every hex digit that follows, and 'U'
  // is not one.
  EXPECT_TRUE(
      WaitForFileText(simulator.OutPath(), "\"\xC2\xB7U~\xC2\xB7\"", std::chrono::seconds(5)))
      << simulator.Out();
}

}  // namespace
}  // namespace qnf::cli::test
