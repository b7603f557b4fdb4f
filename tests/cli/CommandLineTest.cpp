// The real wifiupdate-cli, run as a child process against the controller simulator on loopback:
// what it prints, how it ends, and what reaches the controller.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "simulator/ControllerSimulator.h"
#include "simulator/LoaderDialects.h"
#include "tests/cli/CliProcess.h"
#include "tests/cli/LoopbackAddress.h"
#include "tests/support/Controllers.h"
#include "tests/support/TraceLines.h"

namespace qnf::cli::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using sim::CommandKind;
using sim::ControllerMode;
using sim::SimulatorConfig;
using namespace controllers;

// The tool always talks to this port; each test gets a loopback address of its own instead.
constexpr std::uint16_t kControllerPort = 11880;
// How long a datagram sent before the program ended may take to reach the simulator.
constexpr auto kLateDatagram = 300ms;

// Kept without a line end because the trace quotes the bare text and a terminal ends the line with
// CR LF. kTrying below adds the LF that standard output has when it goes to a file.
constexpr auto kTryingText = "Trying to connect to a motor controller ...";
const std::string kTrying = std::string(kTryingText) + "\n";
constexpr auto kUpdateFailed =
    "Error: Firmware update failed. Cycle power to motor controller and try again!\n";

// Splits at LF. The last line end adds no empty entry, so "a\nb\n" gives two lines, and empty text
// gives none: a test must know the result is not empty before it indexes it or calls back().
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Filters the simulator's trace by kind and keeps its order and repeats, so comparing the result
// with a list also checks how often a command came. It may be called while the program still runs,
// as the Ctrl-C test does to see when programming begins.
std::vector<std::string> BytesOfKind(const sim::ControllerSimulator& simulator, CommandKind kind) {
  std::vector<std::string> bytes;
  for (const sim::TraceEntry& entry : simulator.Trace()) {
    if (entry.Kind == kind) bytes.push_back(entry.Bytes);
  }
  return bytes;
}

// Compares the image from offset `from` to its end with the same offsets of the MCU's flash. Bytes
// below `from` are not looked at, and the flash may be longer than the image. `from` must not lie
// beyond the image's end.
bool FlashHolds(const sim::ControllerSimulator& simulator, int mcu,
                const std::vector<std::uint8_t>& image, std::size_t from) {
  const std::vector<std::uint8_t> flash = simulator.Flash(mcu);
  // The size test has to come first: std::equal with three iterators takes its length from the
  // image and would read past the end of a shorter flash.
  return flash.size() >= image.size() &&
         std::equal(image.begin() + static_cast<std::ptrdiff_t>(from), image.end(),
                    flash.begin() + static_cast<std::ptrdiff_t>(from));
}

// A controller at the test's own address, answering "UU" at once so detection is quick.
class CommandLine : public ::testing::Test {
 protected:
  // Takes the config by value and overwrites its address, port and wake reply, so a case describes
  // just the controller's behaviour. On a second call the assignment destroys the previous
  // simulator before Start() runs on the new one, which begins with a trace of its own.
  void StartController(SimulatorConfig config) {
    config.Address = Address;
    config.Port = kControllerPort;
    config.WakeReply = ".";
    Controller = std::make_unique<sim::ControllerSimulator>(std::move(config));
    Controller->Start();
  }

  // Whatever the program sent has arrived, or never will.
  bool ControllerHeardNothing() const {
    // Waits for a first trace entry and succeeds when none comes, so a passing check costs the
    // whole 300 ms. An immediate look at the trace could miss a datagram still on its way when the
    // program ended. A controller must have been started, as the pointer is not tested.
    return !Controller->WaitForTrace(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(kLateDatagram));
  }

  const std::string Address = LoopbackAddressForThisTest();
  ScratchFolder Files;
  // Null until StartController(), and it stays null in cases where nothing listens, so a check
  // that uses it must belong to a case that started one. Being the last member, it is destroyed
  // first, before the folder and the address.
  std::unique_ptr<sim::ControllerSimulator> Controller;
};

// ---------------------------------------------------------------------------------------------
// Every way a command ends: its exit status and what it printed.

enum class ImageFile { None, Good, Missing, OneByteLonger, OtherModel };

// One row of the table below. The controller is given as a function so that its config is built
// when the test runs and can also be nothing at all. The last two fields have defaults, so a row
// without details or an address of its own ends after Err.
struct OutcomeCase {
  const char* Name;
  std::function<std::optional<SimulatorConfig>()> Controller;  // empty: nothing listens
  ImageFile File;
  int Status;
  std::string Out;
  std::optional<std::string> Err;  // none: "Error: " and the system's own text
  // The specifics on the lines after the error, before the one that says where the trace is;
  // <address> and <image> stand for the test's own.
  std::string Details = {};
  // May hold <address> itself: "<address>:11880" becomes the test's loopback address followed by
  // the port.
  std::string AddressGiven = {};  // the test's own address when empty
};

// Where the trace of a failed command is, after its details: none kept without --trace.
constexpr auto kNoTrace = "  No trace was kept; run again with --trace FILE to keep one.\n";

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutcomeCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* out) {
  *out << c.Name;
}

// Sets just the mode and the model byte and leaves the rest at the config's defaults. It serves
// the cases the tool refuses because of the model code: 0x0A ends with status 5 and 0x50 with
// status 6.
SimulatorConfig BootLoaderOfModel(std::uint8_t model) {
  SimulatorConfig config;
  config.Mode = ControllerMode::BootLoader;
  config.ModelByte = model;
  return config;
}

// The first block succeeds, so the program prints 25% before the checksum error. The block number
// here has to agree with the one in Type8ChecksumFailure(), which builds the details expected for
// this fault.
SimulatorConfig Type8WithWrongChecksumOnBlock2() {
  SimulatorConfig config = Type8BootLoader();
  config.Faults = {{CommandKind::Block, 2, sim::FaultAction::WrongChecksum, 0}};
  return config;
}

// The boot loader's complaint about the second block of Type8Image(): its own checksum with the
// lowest bit flipped, as the simulator's fault does by default.
std::string Type8ChecksumFailure() {
  // The image's four blocks have 64 bytes each and start at 0xC00, so block 2 covers 0xC40 to
  // 0xC7F. The offset goes into the checksum call as well as into the text, and both must change
  // together if another block is chosen.
  const std::vector<std::uint8_t> image = Type8Image();
  const std::uint32_t expected =
      sim::BlockChecksum(sim::ChecksumRule::Xor32, std::span(image).subspan(0xC40, 64), 0xC40);
  // Eight upper-case digits with leading zeros, so 0x1A is written "0x0000001A". That is ten
  // characters and the closing NUL, which fit in the 16 of the buffer.
  const auto hex = [](std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return std::string(text);
  };
  // The XOR with 1 flips the lowest bit: an expected checksum that ends in 4 is reported as one
  // that ends in 5.
  return "  MCU 1, block 2 of 4 (image offset 0xC40): the boot loader reported checksum " +
         hex(expected ^ 1u) + ", expected " + hex(expected) + ".\n";
}

// The first version request is answered as part of detection, so the program gets past connecting.
// The silence then meets the request that asks for the version to show, which gives status 11 and
// not the 3 of a controller that was never found.
SimulatorConfig ApplicationSilentToTheSecondVersionRequest() {
  SimulatorConfig config;
  config.Faults = {{CommandKind::Version, 2, sim::FaultAction::NoReply, 0}};
  return config;
}

// Built from kTrying while the program's static objects are initialised. That works because
// objects in one source file are initialised in the order they are written, so kTrying has to stay
// above this line, and this line above kOutcomes.
const std::string kWait = kTrying + "Wait...\n";

// The first pair is 0xE9 and a NUL, bytes no version has.
const std::string kNotHexadecimalDigits =
    "\xE9\0"
    "0340"s;

// Out is the whole of standard output, so it also shows how far a command came: FileMissing prints
// nothing because the file is opened before detection, NoController stops before "Wait...", and
// with four blocks progress moves in steps of 25%. The `s` after the text in VersionNotHexadecimal
// keeps the NUL inside it; a plain literal would be cut there. Its byte 0xE9 is expected as the
// two UTF-8 bytes C3 A9.
const OutcomeCase kOutcomes[] = {
    {"VersionShown", [] { return Application("010340"); }, ImageFile::None, 0, kTrying + "1.3.40\n",
     ""},
    {"UpdateComplete", Type8BootLoader, ImageFile::Good, 0,
     kWait + "25% of MCU 1\n50% of MCU 1\n75% of MCU 1\n100% of MCU 1\n"
             "Update Complete. Turn off power.\n",
     ""},
    {"NotUserUpgradeable", [] { return Application("000140"); }, ImageFile::Good, 4, kWait,
     "Error: This motor controller is not user-upgradeable.\n",
     "  The controller's application answered the version request with \"000140\", which "
     "marks it as not user-upgradeable.\n"},
    {"UsbLoader", [] { return BootLoaderOfModel(0x0A); }, ImageFile::Good, 5, kWait,
     "Error: Please use the Quenlor.exe application and an USB cable connection to update the "
     "firmware\n",
     "  The controller, in its boot loader, reported model code 0x0A.\n"},
    {"NotSupported", [] { return BootLoaderOfModel(0x50); }, ImageFile::Good, 6, kWait,
     "Error: The motor controller is not supported by this version of firmware loader.\n",
     "  The controller, in its boot loader, reported model code 0x50.\n"},
    {"FileMissing", Type8BootLoader, ImageFile::Missing, 7, "", "Error: File open error.\n",
     "  The file \"<image>\" cannot be opened: No such file or directory.\n"},
    {"WrongFileSize", Type8BootLoader, ImageFile::OneByteLonger, 8, kWait,
     "Error: Not a valid motor controller firmware file.\n",
     "  The file has 16385 bytes (0x4001); the controller, model 0x0B, takes images of exactly "
     "16384 bytes (0x4000).\n  No model this tool updates takes images of that size; they take "
     "exactly 16384 bytes (0x4000), 20480 bytes (0x5000), 32768 bytes (0x8000), 65536 bytes "
     "(0x10000), 131072 bytes (0x20000) or 524288 bytes (0x80000).\n"},
    {"WrongModelByte", Type8BootLoader, ImageFile::OtherModel, 9, kWait,
     "Error: The firmware file is not for this motor controller.\n",
     "  The file's model byte, at offset 0xBFC, is 0x09; the controller, model 0x0B, takes 0x0B "
     "there.\n"},
    {"ChecksumFailure", Type8WithWrongChecksumOnBlock2, ImageFile::Good, 1,
     kWait + "25% of MCU 1\nChecksum error.\n", kUpdateFailed, Type8ChecksumFailure()},
    {"NoVersionReply", ApplicationSilentToTheSecondVersionRequest, ImageFile::None, 11, kTrying,
     "Error: The motor controller did not answer the version request.\n",
     "  The controller at \"<address>\" answered detection in its application, but not the "
     "version request that followed (\":e1\" and CR).\n"},
    // The controller's bytes in the conversion error, one character each, written as UTF-8.
    {"VersionNotHexadecimal", [] { return Application(kNotHexadecimalDigits); }, ImageFile::None,
     10, kTrying, "Error: '$\xC3\xA9\0' is not a valid integer value.\n"s},
    {"UnknownAddress", [] { return std::nullopt; }, ImageFile::None, 10, kTrying, std::nullopt,
     "  The address \"no-such-controller.invalid\" is not a known name or an IP address: check "
     "what you typed.\n",
     "no-such-controller.invalid"},
    // No name resolves with a port; the details say what the address should have been.
    {"AddressWithAPort", Type8BootLoader, ImageFile::Good, 10, kTrying,
     "Error: Host not found (authoritative)\n",
     "  The address \"<address>:11880\" carries a port. The controller's port is always 11880: "
     "give the address alone, \"<address>\", in the address box (or to --address).\n",
     "<address>:11880"},
    {"NoController", [] { return std::nullopt; }, ImageFile::Good, 3, kTrying,
     "Error: Can not connect to a motor controller.\n",
     "  No controller answered at \"<address>\", UDP port 11880, directly (not through the "
     "Veldris Wi-Fi dongle).\n"
     "  Usual causes: a wrong address; no power to the controller; this computer not on the "
     "controller's Wi-Fi network; a firewall that blocks UDP port 11880.\n"},
};

// CommandLine already derives from ::testing::Test, so WithParamInterface is all that is added to
// give the fixture a parameter. The suite needs its own class because TEST_F uses CommandLine
// directly.
class Outcomes : public CommandLine, public ::testing::WithParamInterface<OutcomeCase> {};

// Starts the case's controller if it has one, writes the image the case asks for, runs the program
// to its end and compares status, output and errors in full. The placeholders of the table are
// filled in here, since the address and the folder are known only once the test runs.
TEST_P(Outcomes, EachEndsWithItsStatusAndItsTexts) {
  const OutcomeCase& c = GetParam();
  if (const std::optional<SimulatorConfig> config = c.Controller()) StartController(*config);
  const std::vector<std::uint8_t> image = Type8Image();
  std::vector<std::string> words;
  // The kind of file also picks the command: None runs "version", the others "update". After this
  // switch the image path, if there is one, is the second word.
  switch (c.File) {
    case ImageFile::None:
      words = {"version"};
      break;
    case ImageFile::Good:
      words = {"update", Files.Write("fw.QNF", image)};
      break;
    case ImageFile::Missing:
      words = {"update", Files.PathOf("missing.QNF")};
      break;
    case ImageFile::OneByteLonger:
      // One byte too many, 16385 or 0x4001, with the right model byte, so the size is the reason
      // for the refusal.
      words = {"update", Files.Write("long.QNF", Type8Image(0x0B, kType8FileLength + 1))};
      break;
    case ImageFile::OtherModel:
      // The right length with model byte 0x09 where this controller takes 0x0B, so the size check
      // passes and the model check is the one that fails.
      words = {"update", Files.Write("other.QNF", Type8Image(0x09))};
      break;
  }
  // Must be read before the address words are appended: after that, "version" would have a second
  // word too, and "--address" would be taken for the image path.
  const std::string imagePath = words.size() > 1 ? words[1] : std::string();
  // Works on a copy and searches again from the start after each replacement, so repeated
  // placeholders are all filled in. A value that contained its own placeholder would make the loop
  // endless.
  const auto substituted = [&](std::string text) {
    for (const auto& [name, value] : {std::pair{"<address>", Address}, {"<image>", imagePath}}) {
      for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
        text.replace(at, std::string_view(name).size(), value);
      }
    }
    return text;
  };
  words.insert(words.end(),
               {"--address", c.AddressGiven.empty() ? Address : substituted(c.AddressGiven)});

  const CliResult result = RunCli(words);

  EXPECT_EQ(result.Status, c.Status);
  EXPECT_EQ(result.Out, c.Out);
  // Every failure: its details, then where the trace is.
  const std::string after = c.Status == 0 ? "" : substituted(c.Details) + kNoTrace;
  // Two ways to check the error. Where the table gives the text, the whole of standard error must
  // match it, followed by the details and the trace line. Otherwise the first line is checked for
  // its form alone, because the resolver's wording differs between systems.
  if (c.Err) {
    EXPECT_EQ(result.Err, *c.Err + after);
  } else {
    // The resolver's own words, as the standard error box would show them, on the first line.
    const std::string first = result.Err.substr(0, result.Err.find('\n') + 1);
    // If standard error has no line end, find() gives npos, adding 1 wraps it to 0, and `first` is
    // empty. This check then fails and prints what was there, and the substr() below stays within
    // range.
    EXPECT_TRUE(first.starts_with("Error: ") && first.ends_with(".\n")) << result.Err;
    EXPECT_EQ(result.Err.substr(first.size()), after);
  }
  // A controller is listening in this case, so its empty trace shows that the file is opened
  // before anything is sent.
  if (c.File == ImageFile::Missing) {
    EXPECT_TRUE(ControllerHeardNothing());
  }
  // Success in the output is not enough: the simulator's flash has to hold the image from
  // kType8Start on. The one row that meets this condition starts a controller, so the pointer is
  // set.
  if (c.Status == 0 && c.File == ImageFile::Good) {
    EXPECT_TRUE(FlashHolds(*Controller, 1, image, kType8Start));
  }
}

// The last argument names each test after its case, as in
// CommandLine/Outcomes.EachEndsWithItsStatusAndItsTexts/UsbLoader. GoogleTest wants these names
// unique and made of letters, digits and underscores, which binds the Name of a new row.
INSTANTIATE_TEST_SUITE_P(CommandLine, Outcomes, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------------
// A refused command line: one line of error, the usage, status 2, and nothing sent.

struct UsageCase {
  const char* Name;
  std::vector<std::string> Words;  // <address>, <image> and <trace> stand for the test's own
  // The first line of standard error without its line end, as Lines() returns it. It may hold
  // placeholders too.
  std::string Error;
};

void PrintTo(const UsageCase& c, std::ostream* out) {
  *out << c.Name;
}

// The guard cases lie on both sides of the four characters required, with three and five, and then
// have four of which one is a tab. The tab is expected as a backslash and a "t", so the error
// remains one readable line.
const UsageCase kBadUsage[] = {
    {"MissingAddress", {"update", "<image>"}, "Error: --address is required"},
    {"UnknownOption",
     {"version", "--address", "<address>", "--port", "11880"},
     "Error: unknown option '--port'"},
    {"MissingImage",
     {"update", "--address", "<address>"},
     "Error: update needs the IMAGE to program"},
    {"GuardTooShort",
     {"update", "<image>", "--address", "<address>", "--entry-guard", "ENT"},
     "Error: --entry-guard 'ENT' is not exactly four printable ASCII characters"},
    {"GuardTooLong",
     {"update", "<image>", "--address", "<address>", "--entry-guard", "ENTRY"},
     "Error: --entry-guard 'ENTRY' is not exactly four printable ASCII characters"},
    {"GuardWithATab",
     {"update", "<image>", "--address", "<address>", "--entry-guard", "EN\tR"},
     "Error: --entry-guard 'EN\\tR' is not exactly four printable ASCII characters"},
    {"TraceCannotBeOpened",
     {"update", "<image>", "--address", "<address>", "--trace", "<trace>"},
     "Error: cannot open the trace file <trace>"},
};

class BadUsage : public CommandLine, public ::testing::WithParamInterface<UsageCase> {};

// The controller here accepts an update, so silence means that the program refused the words
// before it sent anything, not that there was nobody to hear it. The image is good as well, which
// leaves the command line as the one thing to refuse.
TEST_P(BadUsage, GetsOneLineOfErrorAndTheUsageAndSendsNothing) {
  StartController(Type8BootLoader());
  const std::string image = Files.Write("fw.QNF", Type8Image());
  // The scratch folder is new and nothing creates this subfolder, so opening a trace file in it
  // fails.
  const std::string trace = Files.PathOf("no-such-folder/trace.txt");
  const auto substituted = [&](std::string text) {
    for (const auto& [name, value] :
         {std::pair{"<address>", Address}, {"<image>", image}, {"<trace>", trace}}) {
      for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
        text.replace(at, std::string_view(name).size(), value);
      }
    }
    return text;
  };
  std::vector<std::string> words;
  for (const std::string& word : GetParam().Words) words.push_back(substituted(word));

  const CliResult result = RunCli(words);

  EXPECT_EQ(result.Status, 2);
  EXPECT_EQ(result.Out, "");
  const std::vector<std::string> lines = Lines(result.Err);
  // An ASSERT because the next checks index the first two lines; with EXPECT a program that
  // printed less would make the test read past the vector's end.
  ASSERT_GE(lines.size(), 2u) << result.Err;
  EXPECT_EQ(lines[0], substituted(GetParam().Error));
  EXPECT_TRUE(lines[1].starts_with("Usage: wifiupdate-cli version --address A")) << lines[1];
  // The C++ runtime commonly writes "terminate called ..." when an exception leaves main, and that
  // could follow a correct error line unnoticed by the checks above.
  EXPECT_EQ(result.Err.find("terminate"), std::string::npos) << "no uncaught exception";
  EXPECT_TRUE(ControllerHeardNothing());
}

INSTANTIATE_TEST_SUITE_P(CommandLine, BadUsage, ::testing::ValuesIn(kBadUsage),
                         [](const auto& info) { return std::string(info.param.Name); });

// Needs no controller and gives no address, so it also shows that --help does not ask for the
// options other commands require.
TEST_F(CommandLine, HelpDocumentsEveryOptionAndEveryExitStatus) {
  const CliResult result = RunCli({"--help"});
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Err, "");
  for (const char* option : {"version", "update IMAGE", "--address A", "--dongle",
                             "--entry-guard GGGG", "--trace FILE", "--help"}) {
    EXPECT_NE(result.Out.find(option), std::string::npos) << option;
  }
  // The numbers are right-aligned to three places, hence the leading blanks, and the name follows
  // after two more. Searching for number and name together catches a status listed beside the
  // wrong name. Status 0 appears twice, once for each command.
  for (const char* status :
       {"  0  version-shown", "  0  complete", "  1  update-failed", "  2  bad-usage",
        "  3  cannot-connect", "  4  not-user-upgradeable", "  5  usb-loader", "  6  not-supported",
        "  7  file-open-error", "  8  wrong-file-size", "  9  wrong-model-byte",
        " 10  system-error", " 11  no-version-reply", " 12  invalid-entry-guard", "130  stopped"}) {
    EXPECT_NE(result.Out.find(status), std::string::npos) << status;
  }
}

// ---------------------------------------------------------------------------------------------
// The trace of an update, read back.

TEST_F(CommandLine, TheTraceListsTheDatagramsTheControllerSawInTheirOrder) {
  StartController(Type8BootLoader());
  const std::string trace = Files.PathOf("update.trace");
  const CliResult result = RunCli(
      {"update", Files.Write("fw.QNF", Type8Image()), "--address", Address, "--trace", trace});
  ASSERT_EQ(result.Status, 0) << result.Err;

  std::vector<std::string> sent;
  std::size_t received = 0, pauses = 0, timeOuts = 0;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (const auto datagram = ParseDatagramLine(line)) {
      if (datagram->Direction == "sent") sent.push_back(datagram->Bytes);
      // Adds 1 when the comparison is true. The counts of received datagrams, pauses and time-outs
      // only have to be above zero, as their exact number depends on timing.
      received += datagram->Direction == "received";
    }
    pauses += line.find(" ms  pause ") != std::string::npos;
    timeOuts += line.find(" ms  time-out after ") != std::string::npos;
  }
  std::vector<std::string> heard;
  for (const sim::TraceEntry& entry : Controller->Trace()) heard.push_back(entry.Bytes);
  EXPECT_EQ(sent, heard);
  // Two empty lists would be equal too, so this makes sure that the comparison above had a real
  // update to look at.
  EXPECT_GT(sent.size(), 10u);
  EXPECT_GT(received, 0u);
  EXPECT_GT(pauses, 0u);
  EXPECT_GT(timeOuts, 0u) << "a boot loader leaves the version request unanswered";
}

// A trace alone says why: what each datagram meant, every status the person saw, and the box with
// its details.
TEST_F(CommandLine, TheTraceSaysWhatEachDatagramMeantAndWhatThePersonSaw) {
  // Block 3 fails, so the trace holds normal progress up to 50% and then the complete course of a
  // failure, down to the box and its details.
  SimulatorConfig config = Type8BootLoader();
  config.Faults = {{CommandKind::Block, 3, sim::FaultAction::WrongChecksum, 0}};
  StartController(config);
  const std::string trace = Files.PathOf("failed.trace");
  const CliResult result = RunCli(
      {"update", Files.Write("fw.QNF", Type8Image()), "--address", Address, "--trace", trace});
  ASSERT_EQ(result.Status, 1) << result.Err;

  // Each kind of command as the simulator tells it, against the meaning the trace gives it.
  const std::pair<CommandKind, const char*> meanings[] = {
      {CommandKind::WakeUU, "wake-up"},      {CommandKind::EchoProbe, "echo probe"},
      {CommandKind::Version, "version"},     {CommandKind::Identify, "identify"},
      {CommandKind::Entry, "entry MCU 1"},   {CommandKind::Sync, "sync"},
      {CommandKind::Attention, "attention"}, {CommandKind::Select, "select MCU 1"},
      {CommandKind::Block, "block"},         {CommandKind::Abort, "abort"}};
  // `sent` holds the meanings the trace gives, `expected` those derived from the simulator's
  // record, and `shown` all lines that are no datagrams, in file order, so that positions in it
  // can be compared.
  std::vector<std::string> sent, expected, shown;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const auto datagram = ParseDatagramLine(line);
    if (datagram && datagram->Direction == "sent") sent.push_back(datagram->Meaning);
    // Cuts off the time stamp; 5 is the length of " ms  ". The file's first line has none: npos
    // plus 5 wraps to 4, so "WiFiUpdate trace format 2" is kept as "Update trace format 2". That
    // entry matches nothing looked for below and does no harm.
    if (!datagram) shown.push_back(line.substr(line.find(" ms  ") + 5));
  }
  for (const sim::TraceEntry& entry : Controller->Trace()) {
    const auto meaning =
        std::ranges::find(meanings, entry.Kind, &std::pair<CommandKind, const char*>::first);
    // Stops the test at a command kind the table lacks and names it; the iterator is dereferenced
    // on the next line, so it must not be the end.
    ASSERT_NE(meaning, std::end(meanings)) << sim::CommandKindName(entry.Kind);
    expected.emplace_back(meaning->second);
  }
  ASSERT_EQ(sent.size(), expected.size());
  // Compares beginnings because the trace says more than the kind: "block 3 of 4, MCU 1" is
  // accepted for "block". Equal sizes were asserted above, so the index is valid in both lists.
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(sent[i].starts_with(expected[i])) << i;
  EXPECT_NE(std::ranges::find(sent, "block 3 of 4, MCU 1"), sent.end());

  // Gives the position of the line's first occurrence, or shown.size() when it is absent.
  const auto at = [&shown](const std::string& line) {
    return std::ranges::find(shown, line) - shown.begin();
  };
  const std::ptrdiff_t trying = at("status \"" + std::string(kTryingText) + "\"");
  const std::ptrdiff_t progress = at("status \"50% of MCU 1\"");
  const std::ptrdiff_t checksum = at("status \"Checksum error.\"");
  const std::ptrdiff_t red = at("colour red");
  const std::ptrdiff_t box =
      at("box \"Firmware update failed. Cycle power to motor controller and try again!\"");
  // Does two things at once: a box that was not found would be at shown.size() and fail, and a
  // line is sure to follow it for the check of the details. With the box found, the chain of
  // comparisons below also fails if an earlier line is absent, as that would sit at shown.size().
  ASSERT_LT(box, static_cast<std::ptrdiff_t>(shown.size()) - 1);
  EXPECT_TRUE(trying < progress && progress < checksum && checksum < red && red < box);
  // Compared up to the checksum's value, which is left out. Block 3 lies two blocks of 64 bytes
  // after 0xC00, hence 0xC80.
  EXPECT_TRUE(shown[static_cast<std::size_t>(box) + 1].starts_with(
      "details \"MCU 1, block 3 of 4 (image offset 0xC80): the boot loader reported checksum "))
      << shown[static_cast<std::size_t>(box) + 1];
}

// What support reads first and last: the command's inputs and how it ended.
TEST_F(CommandLine, TheTraceStartsWithTheInputsAndEndsWithTheOutcome) {
  // `inputs` are the complete lines that directly follow the three fixed ones at the top, and
  // `outcome` the last lines of the trace. Both are compared without their time stamps.
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> inputs;
    std::vector<std::string> outcome;
  };
  const std::string image = Files.Write("other.QNF", Type8Image(0x09));
  const std::string missing = Files.PathOf("missing.QNF");
  const Case cases[] = {
      {"an image for another model",
       {"update", image, "--address", Address},
       {"image \"" + image + "\", 16384 bytes",
        // sha256sum of Type8Image(0x09)
        "image sha256 07fefc6e15c08b11507238c4a1493848365553e871052504c200c87122d24b36",
        "address \"" + Address + "\"", "dongle not ticked", "entry guard \"ENTR\""},
       {"outcome wrong-model-byte", "last status \"\"",
        "last box \"The firmware file is not for this motor controller.\""}},
      {"an image that cannot be read",
       {"update", missing, "--address", Address},
       {"image \"" + missing + "\", size cannot be read", "image sha256 unknown",
        "address \"" + Address + "\"", "dongle not ticked", "entry guard \"ENTR\""},
       {"outcome file-open-error", "last status \"\"", "last box \"File open error.\""}},
      {"the version",
       {"version", "--address", Address, "--dongle", "--entry-guard", "GRD1"},
       {"image none", "address \"" + Address + "\"", "dongle ticked", "entry guard \"GRD1\""},
       {"outcome version-shown", "last status \"1.3.40\"", "last box none"}},
  };
  // The first two cases run against this boot loader. The version case needs an application, since
  // a boot loader does not answer the version request, so the loop replaces the controller before
  // that case.
  StartController(Type8BootLoader());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.words.front() == "version") {
      // The boot loader is stopped first because the application's simulator takes over the same
      // address and port.
      Controller->Stop();
      StartController(Application("010340"));
    }
    // The same file for all cases. The checks below count from its first line, so they hold only
    // if each run starts the trace anew instead of adding to it.
    const std::string trace = Files.PathOf("support.trace");
    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"--trace", trace});
    // The result is not looked at here; the outcome lines at the end of the trace tell how the run
    // went.
    RunCli(words);

    std::vector<std::string> lines;
    std::ifstream in(trace);
    std::string format;
    // The format line carries no time stamp, so it is read apart from the others before the loop
    // that strips one from each line.
    std::getline(in, format);
    EXPECT_EQ(format, "WiFiUpdate trace format 2");
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find(" ms  ") + 5));
    // The 3 stands for the version, started and command lines checked next. The iterator
    // arithmetic below would leave the vector if the trace were shorter, hence ASSERT.
    ASSERT_GE(lines.size(), 3 + c.inputs.size() + c.outcome.size());
    EXPECT_EQ(lines[0], "version 1.89.0.0");
    EXPECT_TRUE(lines[1].starts_with("started ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("command wifiupdate-cli " + c.words[0])) << lines[2];
    EXPECT_EQ(std::vector(lines.begin() + 3, lines.begin() + 3 + c.inputs.size()), c.inputs);
    EXPECT_EQ(std::vector(lines.end() - c.outcome.size(), lines.end()), c.outcome);
  }
}

// ---------------------------------------------------------------------------------------------
// The entry guard.

TEST_F(CommandLine, AConfiguredEntryGuardReachesEveryEntryCommand) {
  // The simulator and the command line must name the same guard. It differs from "ENTR", the one
  // the trace shows when none is given, so a tool that ignored the option would fail here.
  SimulatorConfig config = TwoMcuApplication();
  config.EntryGuard = "Q7#z";
  StartController(config);
  const std::vector<std::uint8_t> image = TwoMcuImage();

  const CliResult result = RunCli(
      {"update", Files.Write("fw.QNF", image), "--address", Address, "--entry-guard", "Q7#z"});

  EXPECT_EQ(result.Status, 0) << result.Err;
  // The exact list means one entry command for each MCU, in order, with the guard directly after
  // the MCU's number and a CR at the end. A repeated command would fail the comparison.
  const std::vector<std::string> expected{":Q1Q7#z\r", ":Q2Q7#z\r"};
  EXPECT_EQ(BytesOfKind(*Controller, CommandKind::Entry), expected);
  // Only the right guard takes an MCU from its application to its boot loader.
  EXPECT_TRUE(FlashHolds(*Controller, 1, image, 0x600));
  EXPECT_TRUE(FlashHolds(*Controller, 2, image, 0x600));
}

// ---------------------------------------------------------------------------------------------
// --confirm: the power cycle after the update, watched.

struct ConfirmCase {
  const char* Name;
  sim::PowerCycle Cycle;
  // Kept as text because it goes to the command line as a word. The 2 of the second row returns in
  // its last line as "no answer in 2 s", so the two have to be changed together.
  const char* Wait;  // --confirm-wait
  int Status;
  const char* Result;
  std::string LastLine;  // of standard output
  // A JSON value and not a string, because without an answer the program reports null: nullptr in
  // the table becomes JSON's null, which differs from an empty string.
  nlohmann::json VersionAfter;
};

void PrintTo(const ConfirmCase& c, std::ostream* out) {
  *out << c.Name;
}

// In the first row the controller comes back well within the wait and the new version is read. In
// the second it stays off, so the wait runs out and the command ends with status 13, although the
// update itself succeeded.
const ConfirmCase kConfirmCases[] = {
    {"Confirmed",
     {std::chrono::milliseconds(200), std::chrono::milliseconds(800), true, {}},
     "15",
     0,
     "confirmed",
     "Now running 1.4.40.",
     "1.4.40"},
    {"NeverBack",
     {std::chrono::milliseconds(0), sim::kOffForEver, true, {}},
     "2",
     13,
     "not-confirmed",
     "Not confirmed: no answer in 2 s. Check its power, press MC Version.",
     nullptr},
};

class Confirming : public CommandLine, public ::testing::WithParamInterface<ConfirmCase> {};

// Runs the same update twice, first with text output and then with --json, and expects both to
// tell the same ending.
TEST_P(Confirming, SaysWhatTheControllerRunsAfterItsPowerCycle) {
  const ConfirmCase& c = GetParam();
  SimulatorConfig config = Type8BootLoader();
  config.PowerCycleAfterUpdate = c.Cycle;
  const std::string image = Files.Write("fw.QNF", Type8Image());
  const std::vector<std::string> words{"update",         image, "--address", Address, "--confirm",
                                       "--confirm-wait", c.Wait};

  StartController(config);
  const CliResult text = RunCli(words);
  EXPECT_EQ(text.Status, c.Status) << text.Err;
  // The update's outcome, then the watching's guidance, and its ending last.
  const std::vector<std::string> lines = Lines(text.Out);
  const auto complete = std::ranges::find(lines, "Update Complete. Turn off power.");
  ASSERT_NE(complete, lines.end()) << text.Out;
  // The next check reads the line after "Update Complete", so both that line and a successor must
  // exist.
  ASSERT_NE(complete + 1, lines.end());
  EXPECT_EQ(complete[1], "Turn the controller off, then on: its new firmware starts then.");
  EXPECT_EQ(lines.back(), c.LastLine);
  EXPECT_EQ(text.Err, "") << "the watching's ending is no error";

  // The first run has already programmed and power-cycled its controller. A new one in its boot
  // loader gives the second run the same start, which the null version_before below depends on.
  StartController(config);
  std::vector<std::string> asJson = words;
  asJson.push_back("--json");
  const CliResult json = RunCli(asJson);
  EXPECT_EQ(json.Status, c.Status);
  // parse() throws if the text is not exactly one JSON value, so the test also fails when status
  // lines get mixed into standard output.
  const nlohmann::json object = nlohmann::json::parse(json.Out);
  EXPECT_EQ(object["result"], c.Result);
  EXPECT_EQ(object["version_before"], nullptr) << "found in its boot loader";
  EXPECT_EQ(object["version_after"], c.VersionAfter);
  // The last entry of the confirmation is the sentence that ended the text output, so both forms
  // share one expected text.
  EXPECT_EQ(object["confirmation"].back(), c.LastLine);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Confirming, ::testing::ValuesIn(kConfirmCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------------
// Output on a terminal and elsewhere.

TEST_F(CommandLine, ElsewhereThanATerminalEveryChangeOfStatusIsOneLine) {
  StartController(Type8BootLoader());
  // 208 blocks: the progress text stays the same over some of them.
  const std::vector<std::uint8_t> image = SparseImage(
      kType8FileLength, kType8Start, kType8FileLength - kType8Start - 4, kType8ModelByteAt, 0x0B);

  const CliResult result = RunCli({"update", Files.Write("fw.QNF", image), "--address", Address});

  ASSERT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(result.Out.find('\r'), std::string::npos);
  const std::vector<std::string> lines = Lines(result.Out);
  std::vector<int> percents;
  for (const std::string& line : lines) {
    // std::stoi reads the digits and stops at the percent sign, so "25% of MCU 1" gives 25.
    if (line.ends_with("% of MCU 1")) percents.push_back(std::stoi(line));
  }
  ASSERT_FALSE(percents.empty());
  // Looks for a neighbouring pair whose first figure is not smaller than the second: 12, 12 would
  // be a repeat and 13, 12 a step back. Finding none proves that the figures rise strictly.
  EXPECT_TRUE(std::ranges::adjacent_find(percents, std::greater_equal{}) == percents.end())
      << "each figure once, rising";
  EXPECT_LT(percents.size(), 208u);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(lines.back(), "Update Complete. Turn off power.");
}

// Collects what was drawn after each CR and checks the first and last state of the bar and that an
// estimate was shown for the second MCU. The texts around the bar must be complete lines of their
// own.
TEST_F(CommandLine, OnATerminalTheProgressIsOneLineRedrawnInPlace) {
  StartController(TwoMcuApplication());
  CliProcess program({"update", Files.Write("fw.QNF", TwoMcuImage()), "--address", Address},
                     StandardOutput::Terminal);
  ASSERT_EQ(program.Wait(), 0) << program.Err();

  // The terminal turns each line's end into CR LF; a CR of its own redraws the line.
  const std::string out = program.Out();
  std::vector<std::string> drawn;
  for (std::size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
    // A CR with LF after it is a line's end and not a redraw, and one at the very end of the
    // output has nothing after it; both are skipped.
    if (at + 1 < out.size() && out[at + 1] != '\n') {
      std::string line = out.substr(at + 1, out.find_first_of("\r\n", at + 1) - at - 1);
      // For a line of blanks alone find_last_not_of() gives npos, which wraps to 0 when 1 is
      // added, so the whole line is erased and not left as it is.
      line.erase(line.find_last_not_of(' ') + 1);  // what covered a longer line
      drawn.push_back(line);
    }
  }
  ASSERT_FALSE(drawn.empty()) << out;
  EXPECT_TRUE(drawn.front().starts_with("[")) << drawn.front();
  EXPECT_NE(drawn.front().find("0%  MCU 1 of 2"), std::string::npos) << drawn.front();
  EXPECT_TRUE(std::ranges::any_of(drawn, [](const std::string& line) {
    return line.find("%  MCU 2 of 2  ") != std::string::npos && line.ends_with(" left");
  }));
  EXPECT_NE(drawn.back().find("100%  MCU 2 of 2  0:00 left"), std::string::npos) << drawn.back();
  // The engine's own progress texts are what the bar stands for; the other texts keep their lines.
  EXPECT_EQ(out.find("% of MCU"), std::string::npos);
  EXPECT_TRUE(out.starts_with(std::string(kTryingText) + "\r\nWait...\r\n")) << out;
  EXPECT_TRUE(out.ends_with("\r\nUpdate Complete. Turn off power.\r\n")) << out;
}

// A terminal narrower than the whole line still gets one line redrawn in place, never wrapped.
TEST_F(CommandLine, OnANarrowTerminalTheProgressLineStillFits) {
  // Given to the pseudo-terminal as its width; the test above leaves the width at 0, which means
  // that the terminal does not tell it.
  constexpr unsigned short kColumns = 36;
  StartController(TwoMcuApplication());
  CliProcess program({"update", Files.Write("fw.QNF", TwoMcuImage()), "--address", Address},
                     StandardOutput::Terminal, kColumns);
  ASSERT_EQ(program.Wait(), 0) << program.Err();

  const std::string out = program.Out();
  std::size_t redrawn = 0;
  for (std::size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
    if (at + 1 >= out.size() || out[at + 1] == '\n') continue;
    const std::string line = out.substr(at + 1, out.find_first_of("\r\n", at + 1) - at - 1);
    // Strictly less, so a line has at most 35 characters and the last column stays free. Trailing
    // blanks are not trimmed here as they are in the test above, because padding can make a line
    // wrap just as text can.
    EXPECT_LT(line.size(), kColumns) << line;
    EXPECT_NE(line.find("%  MCU "), std::string::npos) << line;
    ++redrawn;
  }
  // The checks in the loop would pass if it never ran; more than one redraw shows that there was a
  // line and that it was drawn again.
  EXPECT_GT(redrawn, 1u) << out;
}

// ---------------------------------------------------------------------------------------------
// Ctrl-C.

TEST_F(CommandLine, CtrlCStopsDetectionAtOnce) {
  CliProcess program({"version", "--address", Address});  // nothing answers: 6 s of probes
  // Waits until the program has said it is connecting, so the signal meets detection and not a
  // process that is still starting up.
  ASSERT_TRUE(program.WaitForOutput(kTrying, 5s));
  std::this_thread::sleep_for(300ms);
  const auto asked = std::chrono::steady_clock::now();
  program.Interrupt();
  EXPECT_EQ(program.Wait(), 130);
  // Far less than the 6 s the probes would take if they ran out, so the program must have left its
  // wait early.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms);
  // Wait() gives 130 both for an exit with that status and for death by SIGINT, as 128 + 2. This
  // text tells the two apart: the program handled the signal and ended by itself.
  EXPECT_EQ(program.Err(), "Stopped.\n");
}

TEST_F(CommandLine, CtrlCDuringFlashProgrammingIsRefusedAndTheUpdateGoesOn) {
  // Model 0x09: a type-6 boot loader, 200 ms after each of its 512-byte blocks.
  StartController(Type6BootLoader());
  // Data for three blocks of 512 bytes from 0x7000 on, with the model byte just below at 0x6FFC.
  // At 200 ms a block, programming takes at least 600 ms, which leaves room for a second press 300
  // ms after the first.
  const std::vector<std::uint8_t> image = SparseImage(0x20000, 0x7000, 512 * 3, 0x6FFC, 0x09);
  CliProcess program({"update", Files.Write("fw.QNF", image), "--address", Address});

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The entry command marks the point from which Ctrl-C must be refused. The deadline keeps the
  // test from hanging if the command never comes; the checks below then fail instead.
  while (BytesOfKind(*Controller, CommandKind::Entry).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  // The second press comes sooner than the refusal is said again; it is answered all the same.
  program.Interrupt();
  std::this_thread::sleep_for(300ms);
  program.Interrupt();

  EXPECT_EQ(program.Wait(), 0);
  EXPECT_TRUE(FlashHolds(*Controller, 1, image, 0x7000));
  const std::string refused =
      "Ctrl-C refused: the flash is being programmed, and stopping now would leave the "
      "controller without firmware. The update goes on.\n";
  // Exactly two refusals for two presses, with nothing else on standard error. Wait() has returned
  // by now, so what the program still had to say at its end is included.
  EXPECT_EQ(program.Err(), refused + refused);
  EXPECT_TRUE(program.Out().ends_with("Update Complete. Turn off power.\n"));
}

// A refusal held back because Ctrl-C was pressed again too soon is still said when the update
// ends first: a person who pressed twice gets two answers.
TEST_F(CommandLine, ARefusalOwedWhenTheUpdateEndsIsStillSaid) {
  SimulatorConfig config = Type8BootLoader();
  // The delay on the blocks stretches the update, so that the second press, 100 ms after the
  // first, still finds it running.
  config.Faults = {{CommandKind::Block, 0, sim::FaultAction::Delay, 150}};
  StartController(config);
  CliProcess program({"update", Files.Write("fw.QNF", Type8Image()), "--address", Address});

  // Two blocks and the finish to go, well under the second that holds a refusal back.
  ASSERT_TRUE(program.WaitForOutput("50% of MCU 1\n", 10s));
  program.Interrupt();
  std::this_thread::sleep_for(100ms);
  program.Interrupt();

  EXPECT_EQ(program.Wait(), 0);
  const std::string refused =
      "Ctrl-C refused: the flash is being programmed, and stopping now would leave the "
      "controller without firmware. The update goes on.\n";
  // The same two refusals as in the slower update above, but here the second one is said because
  // the update ended, not because the time that holds it back ran out.
  EXPECT_EQ(program.Err(), refused + refused);
}

}  // namespace
}  // namespace qnf::cli::test
