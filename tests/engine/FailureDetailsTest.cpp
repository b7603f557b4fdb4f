// Every failure says why: the box's text as it always was, and beside it the specifics, as the
// engine hands them to the front-end, against the controller simulator on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "protocol/FailureDetails.h"
#include "simulator/LoaderDialects.h"
#include "tests/engine/EngineFixture.h"
#include "update/UpdateFailureDetails.h"

namespace {

using namespace engine_test;
using qnf::ProgrammingFailure;
using qnf::sim::CommandKind;
using qnf::sim::FaultAction;
using qnf::sim::SimulatorConfig;

// The prefix is part of what is compared. In this table "box:" stands before the tool's own
// wording and "standard:" before a text such as "Host not found (authoritative)", so a failure
// reported in the other way fails the test even when the words agree.
constexpr auto kFileOpenError = "box:File open error.";
// Two different failures share this text, a block without a reply and an entry guard that is not
// accepted, so the details are what tells them apart.
constexpr auto kUpdateFailed =
    "box:Firmware update failed. Cycle power to motor controller and try again!";
constexpr auto kCannotConnect = "box:Can not connect to a motor controller.";
// This is the wording for a direct connection. Through the dongle the list reads "no power to the
// controller or the dongle", so those cases spell their text out instead of using this constant.
constexpr auto kUsualCauses =
    "Usual causes: a wrong address; no power to the controller; this computer not on the "
    "controller's Wi-Fi network; a firewall that blocks UDP port 11880.";

// Model 0x0B as its application reports it, which leaves its boot loader only for the right guard.
SimulatorConfig Type8Application() {
  // Starting from the boot loader's configuration keeps everything else of that controller the
  // same. The mode and the version reply change together, because an application is recognised by
  // its version reply.
  SimulatorConfig config = Type8BootLoader();
  config.Mode = qnf::sim::ControllerMode::Application;
  // The last two digits carry the model code, so "01030B" makes the application report 0x0B, the
  // model that the default image fits.
  config.VersionReply = qnf::sim::VersionReplyFor("01030B");
  return config;
}

// A controller that is running but answers neither of detection's questions. It serves both the
// direct case and the dongle case, whose expected texts differ in the route and the usual causes.
SimulatorConfig Silent() {
  SimulatorConfig config;
  // Occurrence 0 is not tied to one request, unlike the 2 or 3 used elsewhere here, which picks
  // the second or third request of that kind. Both kinds have to be silenced: an answer to either
  // one would turn the details from "No controller answered" into "Something answered".
  config.Faults = {{CommandKind::Version, 0, FaultAction::NoReply, 0},
                   {CommandKind::Identify, 0, FaultAction::NoReply, 0}};
  return config;
}

// Takes the configuration by value, so the caller's copy stays as it was, and replaces its whole
// fault list: a fault set earlier does not survive. Occurrences count from 1, so Block with 3
// silences the reply to the third block, which the details name as "block 3 of 4".
SimulatorConfig WithFault(SimulatorConfig config, CommandKind kind, int occurrence,
                          FaultAction action) {
  config.Faults = {{kind, occurrence, action, 0}};
  return config;
}

// One failure and what must be shown for it. The defaults describe an ordinary update, with a
// fitting image, the loopback address, no dongle and the usual guard, so a case names just what
// makes it fail. The cases use designated initializers, which must follow the order of
// declaration: moving a member here breaks their compilation.
struct DetailsCase {
  const char* Name;
  SimulatorConfig Controller;
  // The image file's name in the test's folder, and its bytes; none: it is not written.
  std::string File = "fw.QNF";
  // The default image fits model 0x0B, so a case that leaves it alone fails for some other reason
  // than its file.
  std::optional<std::vector<std::uint8_t>> Image = Type8Image();
  std::string Address = "127.0.0.1";
  // The person's answer when the engine asks about the dongle. It is separate from the
  // controller's own Dongle setting, so a case can claim a dongle that the simulator does not
  // play, as NoControllerThroughTheDongle does.
  bool Dongle = false;
  std::string EntryGuard = "ENTR";
  bool Version = false;  // the version query rather than an update
  // The whole list of box events must equal this single text, so a second box fails the case as
  // well.
  std::string Box;
  // "<file>" stands for the image's path.
  std::string Details;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DetailsCase. Without it a failing case would be printed as a dump of the object's bytes.
void PrintTo(const DetailsCase& c, std::ostream* out) {
  *out << c.Name;
}

// Changes the size and the model byte independently. Growing pads with 0xFF: at size 0x10000 the
// byte at 0xFFE0 lies in the padding, which is why one case below expects 0xFF there. The size
// must be greater than 0xBFC, since the model byte is written without a bounds check.
std::vector<std::uint8_t> Type8ImageWith(std::size_t size, std::uint8_t modelByte) {
  auto image = Type8Image();
  image.resize(size, 0xFF);
  image[0xBFC] = modelByte;
  return image;
}

// The rows on image files also fix the order of the checks. The 0x4001-byte image carries the
// right model byte, 0x0B, and is still refused for its size, while the byte 0x09 is reported for a
// file of exactly 0x4000 bytes. In the last row the name alone has 244 characters, so a folder
// part of 16 or more takes the path past 259.
const DetailsCase kCases[] = {
    {.Name = "MissingFile",
     .Controller = Type8BootLoader(),
     .Image = std::nullopt,
     .Box = kFileOpenError,
     .Details = "The file \"<file>\" cannot be opened: No such file or directory."},
    {.Name = "WrongSize",
     .Controller = Type8BootLoader(),
     .Image = Type8ImageWith(0x4001, 0x0B),
     .Box = "box:Not a valid motor controller firmware file.",
     .Details = "The file has 16385 bytes (0x4001); the controller, model 0x0B, takes images of "
                "exactly 16384 bytes (0x4000).\nNo model this tool updates takes images of that "
                "size; they take exactly 16384 bytes (0x4000), 20480 bytes (0x5000), 32768 bytes "
                "(0x8000), 65536 bytes (0x10000), 131072 bytes (0x20000) or 524288 bytes "
                "(0x80000)."},
    // The box's text stays as it always was; the details say which controller the image is for.
    {.Name = "AnImageForAnotherModel",
     .Controller = Type8BootLoader(),
     .Image = Type8ImageWith(0x10000, 0x20),
     .Box = "box:Not a valid motor controller firmware file.",
     .Details =
         "The file has 65536 bytes (0x10000); the controller, model 0x0B, takes images of "
         "exactly 16384 bytes (0x4000).\nIts size and its model byte, 0x20 at offset "
         "0xBFC, make it an image for model 0x20 (controllers reporting 0x20 to 0x2F, 0xB7 or "
         "0xB8)."},
    {.Name = "AnotherModelsSizeButNoModelByteOfIt",
     .Controller = Type8BootLoader(),
     .Image = Type8ImageWith(0x10000, 0x00),
     .Box = "box:Not a valid motor controller firmware file.",
     .Details = "The file has 65536 bytes (0x10000); the controller, model 0x0B, takes images of "
                "exactly 16384 bytes (0x4000).\nIts size is that of the images of models 0x06, "
                "0x07, 0x20, 0x30, 0x38 or 0xA5, but its model byte fits none of them.\nThe byte "
                "at offset 0xFFE0 is 0xFF; the models of that layout take 0x06 or 0x07 there.\nThe "
                "byte at offset 0xBFC is 0x00; the models of that layout take 0x20, 0x30, 0x38 or "
                "0xA5 to 0xB4 there."},
    {.Name = "WrongModelByte",
     .Controller = Type8BootLoader(),
     .Image = Type8ImageWith(0x4000, 0x09),
     .Box = "box:The firmware file is not for this motor controller.",
     .Details = "The file's model byte, at offset 0xBFC, is 0x09; the controller, model 0x0B, "
                "takes 0x0B there."},
    {.Name = "RefusedModel",
     .Controller =
         [] {
           SimulatorConfig config;
           // The model code is expected in words that say the controller was "in its boot loader",
           // so the default mode, the application, would not do.
           config.Mode = qnf::sim::ControllerMode::BootLoader;
           // The expected text gives both the code as reported, 0x0D, and the model it is counted
           // as, 0x08; the refusal follows from the latter being no model the tool updates.
           config.ModelByte = 0x0D;
           return config;
         }(),
     .Box = "box:The motor controller is not supported by this version of firmware loader.",
     .Details = "The controller, in its boot loader, reported model code 0x0D (model 0x08)."},
    {.Name = "NoControllerDirectly",
     .Controller = Silent(),
     .Box = kCannotConnect,
     .Details = "No controller answered at \"127.0.0.1\", UDP port 11880, directly (not through "
                "the Veldris Wi-Fi dongle).\n" +
                std::string(kUsualCauses)},
    {.Name = "NoControllerThroughTheDongle",
     .Controller = Silent(),
     .Dongle = true,
     .Box = kCannotConnect,
     .Details = "No controller answered at \"127.0.0.1\", UDP port 11880, through the Veldris "
                "Wi-Fi dongle.\nUsual causes: a wrong address; no power to the controller or the "
                "dongle; this computer not on the controller's Wi-Fi network; a firewall that "
                "blocks UDP port 11880."},
    // Something answers at the address, just not as a controller: saying that nothing answered
    // would send the person looking for a power cable.
    {.Name = "AVersionReplyOfTheWrongLength",
     .Controller =
         [] {
           SimulatorConfig config;
           // A proper reply has 8 bytes: "e", six digits and CR. The added line feed makes 9, and
           // since the details quote the first eight, it is hidden behind the "..." after 0D.
           config.VersionReply = qnf::sim::VersionReplyFor("010340") + "\n";
           return config;
         }(),
     .Box = kCannotConnect,
     .Details = "Something answered at \"127.0.0.1\", UDP port 11880, directly (not through the "
                "Veldris Wi-Fi dongle), but not as a motor controller does.\nThe version request "
                "(\":e1\" and CR) drew 9 bytes (65 30 31 30 33 34 30 0D ...); an application "
                "answers it with 8 bytes behind any echo.\nNothing answered \"I1.\".\nUsual "
                "causes: another device at that address; a controller that this tool does not "
                "know."},
    {.Name = "TheDongleAnsweredButNoBootLoaderBehindIt",
     .Controller =
         [] {
           SimulatorConfig config;
           config.Dongle = true;
           // The two faults lead detection past its first questions: the version request gets no
           // answer, and the first "I1." gets none either, as the simulator is not in its boot
           // loader. The fault on the second "I1.", the one sent after the dongle's set-up, makes
           // it draw 3 bytes of garbage.
           config.Faults = {{CommandKind::Version, 0, FaultAction::NoReply, 0},
                            {CommandKind::Identify, 2, FaultAction::Garbage, 3}};
           return config;
         }(),
     .Dongle = true,
     .Box = kCannotConnect,
     .Details = "Something answered at \"127.0.0.1\", UDP port 11880, through the Veldris Wi-Fi "
                "dongle, but not as a motor controller does.\nNothing answered the version request "
                "(\":e1\" and CR).\nNothing answered \"I1.\".\nThe dongle answered the set-up of "
                "its serial line with 4 bytes (4F 4B 0D 0A).\nAfter the set-up, \"I1.\" drew 3 "
                "bytes (A5 5A C3).\nUsual causes: another device at that address; a controller "
                "that this tool does not know."},
    {.Name = "AddressWithAPort",
     .Controller = Type8BootLoader(),
     .Address = "127.0.0.1:11880",
     .Box = "standard:Host not found (authoritative)",
     .Details = "The address \"127.0.0.1:11880\" carries a port. The controller's port is always "
                "11880: give the address alone, \"127.0.0.1\", in the address box (or to "
                "--address)."},
    {.Name = "NoBlockReply",
     .Controller = WithFault(Type8BootLoader(), CommandKind::Block, 3, FaultAction::NoReply),
     .Box = kUpdateFailed,
     .Details = "MCU 1, block 3 of 4 (image offset 0xC80): no reply within 2 s."},
    // The boot loader answers only the guard it knows; its application ignores the selection.
    {.Name = "EntryGuardNotTheBootLoaders",
     .Controller = Type8Application(),
     .EntryGuard = "GRD1",
     .Box = kUpdateFailed,
     .Details = "MCU 1 did not answer its selection (\"P1.\") within 10 s, before its first "
                "block.\nIts boot-loader entry command drew no reply either, and the controller "
                "was running its application when detected. An application that expects another "
                "entry guard than \"GRD1\" (the setting Controller/EntryGuard, or --entry-guard "
                "on the command line) stays in it."},
    {.Name = "NoVersionReply",
     .Controller = WithFault(SimulatorConfig{}, CommandKind::Version, 2, FaultAction::NoReply),
     .Version = true,
     .Box = "box:The motor controller did not answer the version request.",
     .Details = "The controller at \"127.0.0.1\" answered detection in its application, but not "
                "the version request that followed (\":e1\" and CR)."},
    {.Name = "AShortVersionReply",
     .Controller =
         [] {
           SimulatorConfig config;
           // The first version request belongs to detection and must succeed, or the box would say
           // that no controller could be connected. The second is the query itself; -1 shortens
           // its reply from 8 bytes to 7.
           config.Faults = {{CommandKind::Version, 2, FaultAction::WrongLength, -1}};
           return config;
         }(),
     .Version = true,
     .Box = "box:The motor controller did not answer the version request.",
     .Details = "The controller at \"127.0.0.1\" answered detection in its application, but its "
                "reply to the version request that followed (\":e1\" and CR) has 7 bytes where a "
                "version has 8."},
    {.Name = "EntryGuardMalformed",
     .Controller = Type8BootLoader(),
     .EntryGuard = "EN\tR",
     .Box = "box:The boot loader entry guard must be exactly four printable ASCII characters.",
     .Details = "The entry guard in force is \"EN\\x09R\" (the setting Controller/EntryGuard, or "
                "--entry-guard on the command line); it must be four printable ASCII characters, "
                "such as \"ENTR\"."},
    {.Name = "NameTooLong",
     .Controller = Type8BootLoader(),
     .File = std::string(240, 'a') + ".QNF",
     .Image = std::nullopt,
     .Box = "standard:Invalid filename",
     .Details = "The file's name has <length> characters; the longest taken has 259."},
};

// The parameter's base comes first: after the engine's megabyte of buffer it would lie further
// from the object's start than UndefinedBehaviorSanitizer's type check believes a base can.
class FailureDetails : public ::testing::WithParamInterface<DetailsCase>, public EngineTest {};

// Runs one row of the table from the person's input to the box. The two placeholders are filled in
// after the run, because the path depends on the test's folder and cannot stand in the table.
TEST_P(FailureDetails, TheBoxKeepsItsTextAndTheDetailsSayWhy) {
  const DetailsCase& c = GetParam();
  StartController(c.Controller);
  ImageFiles images;
  // Without an image the path is still handed over but no file is written there, so the engine
  // meets a name that cannot be opened.
  FrontEnd.FileName = c.Image ? images.Write(c.File, *c.Image) : images.PathOf(c.File);
  FrontEnd.Address = c.Address;
  // Capturing by reference is sound here because GoogleTest keeps the parameter alive for the
  // whole test.
  FrontEnd.Dongle = [&c](int) { return c.Dongle; };
  Request.EntryGuard = c.EntryGuard;

  c.Version ? AskVersion() : Update();

  // An assertion rather than an expectation: the last line takes the first box, which must not be
  // done on an empty list.
  ASSERT_EQ(FrontEnd.BoxEvents(), std::vector<std::string>{c.Box});
  std::string details = std::regex_replace(c.Details, std::regex("<file>"), FrontEnd.FileName);
  // The length counted is that of the full path, folder included, not of the name given in the
  // case.
  details =
      std::regex_replace(details, std::regex("<length>"), std::to_string(FrontEnd.FileName.size()));
  EXPECT_EQ(FrontEnd.Boxes.front().Details, details);
}

// The case names become the last part of the test names, as in
// "EveryFailure/FailureDetails.TheBoxKeepsItsTextAndTheDetailsSayWhy/MissingFile". GoogleTest
// takes only letters, digits and underscores there and refuses duplicates, so a new case needs a
// name of its own without spaces.
INSTANTIATE_TEST_SUITE_P(EveryFailure, FailureDetails, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An address pasted from a mail or a label brings spaces, tabs or a line break along; the
// controller is found at the address inside them.
TEST_F(EngineTest, APastedAddressIsTakenWithoutWhatSurroundsIt) {
  StartController(SimulatorConfig{});
  for (const char* pasted : {" 127.0.0.1 ", "\t127.0.0.1\t", "\r\n127.0.0.1\r\n"}) {
    // Printed as an escaped literal, so a failure shows "\t" or "\r\n" instead of white space that
    // looks the same in each round.
    SCOPED_TRACE(testing::PrintToString(std::string(pasted)));
    // Without this the status left by the previous address would satisfy the last check even if
    // the present one found no controller.
    ClearShown();
    FrontEnd.Address = pasted;
    AskVersion();
    EXPECT_TRUE(FrontEnd.Boxes.empty());
    // The digits 010340 of the version reply, shown as 01, 03 and 40 without leading zeros.
    EXPECT_EQ(FrontEnd.Status, "1.3.40");
  }
}

// A name that resolves to nothing: the system's words stay the box's text, and its details say
// in plain words what went wrong, quoting what was typed. With no name server to ask (the test's
// private network has none) the lookup fails at once.
TEST_F(EngineTest, ANameThatDoesNotResolveIsExplainedWithTheAddressQuoted) {
  // The controller runs although nothing should reach it: its trace is what proves at the end that
  // no request went out.
  StartController(SimulatorConfig{});
  // The space and the line feed must be gone from the quoted address as well, so this covers the
  // trimming on the failing path too.
  FrontEnd.Address = " contrlr\n";
  const auto started = std::chrono::steady_clock::now();
  AskVersion();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  ASSERT_EQ(FrontEnd.Boxes.size(), 1u);
  // Only the beginning is compared, because the rest of the system's text depends on how the
  // lookup failed.
  EXPECT_TRUE(FrontEnd.BoxEvents().front().starts_with("standard:Host not found"))
      << FrontEnd.BoxEvents().front();
  const std::string& details = FrontEnd.Boxes.front().Details;
  EXPECT_EQ(details,
            "The address \"contrlr\" is not a known name or an IP address: check what you typed.");
  EXPECT_TRUE(Sim->Trace().empty()) << "nothing was sent anywhere";
}

// The checksum the boot loader computes, by the simulator's own reckoning, against the one it
// reported: each in its place, with the checksum's width.
TEST_F(EngineTest, AChecksumFailureShowsBothChecksumsWhereTheyBelong) {
  // The fault reports the true checksum with these bits inverted. Having bits set in both halves
  // shows a reply whose halves were swapped or cut: a checksum of 0x12345678 would be reported as
  // 0x12C45677. The value must not be 0, or the two checksums would agree and nothing would fail.
  constexpr int kFlippedBits = 0x00F0000F;
  SimulatorConfig config = Type8BootLoader();
  config.Faults = {{CommandKind::Block, 2, FaultAction::WrongChecksum, kFlippedBits}};
  StartController(config);
  ImageFiles images;
  const std::vector<std::uint8_t> image = Type8Image();
  FrontEnd.FileName = images.Write("fw.QNF", image);

  Update();

  // The second block is the 64 bytes from 0xC40; with 64 bytes to a block, the third starts at
  // 0xC80, as the case of the missing block reply expects. The offset is passed besides the bytes,
  // so both have to change together if another block is chosen.
  const std::uint32_t expected = qnf::sim::BlockChecksum(
      qnf::sim::ChecksumRule::Xor32, std::span(image).subspan(0xC40, 64), 0xC40);
  ASSERT_EQ(FrontEnd.Boxes.size(), 1u);
  // Eight digits keep the leading zeros of a 32-bit checksum. Reported comes first and expected
  // second, so an exchange of the two fails here.
  EXPECT_EQ(FrontEnd.Boxes[0].Details,
            "MCU 1, block 2 of 4 (image offset 0xC40): the boot loader "
            "reported checksum " +
                qnf::HexText(expected ^ kFlippedBits, 8) + ", expected " +
                qnf::HexText(expected, 8) + ".");
}

// Ways of failing that the simulator cannot play cheaply, each said in its own words.
TEST(ProgrammingFailureDetails, SayWhatHappenedAndMentionTheGuardOnlyWhereItCouldMatter) {
  using Step = ProgrammingFailure::Step;
  struct Case {
    const char* name;
    ProgrammingFailure failure;
    std::string details;
  };
  // The common starting point for three ways a block can fail, each changing just the fields that
  // matter. As it stands, 4 bytes came where a reply has 3, and no checksum was read from them.
  const ProgrammingFailure block{.At = Step::BlockReply,
                                 .Mcu = 2,
                                 .EntryAnswered = true,
                                 .Block = 7,
                                 .Blocks = 992,
                                 .Offset = 0x260,
                                 .Received = 4,
                                 .ReplyLength = 4,
                                 .ExpectedReplyLength = 3,
                                 .Expected = 0x3A,
                                 .ChecksumDigits = 2,
                                 .Waited = std::chrono::seconds(2)};
  // 35 bytes arrived but none were left over as a reply, which is what tells the echo alone from
  // silence.
  ProgrammingFailure echoOnly = block;
  echoOnly.Received = 35;
  echoOnly.ReplyLength = 0;
  // A reported checksum takes precedence over the reply's length: ReplyLength is still 4 against
  // an expected 3, yet the text speaks of the checksums. ChecksumDigits of 2 gives 0x3B rather
  // than eight digits.
  ProgrammingFailure narrowChecksum = block;
  narrowChecksum.Reported = 0x3B;
  // The hint about the guard needs two things at once, an application found at detection and an
  // entry command without an answer. The first and third rows each lack the application and the
  // second has both, so only the second expects the hint.
  const Case cases[] = {
      {"select, the entry answered",
       {.At = Step::Select, .Mcu = 1, .EntryAnswered = true, .Waited = std::chrono::seconds(10)},
       "MCU 1 did not answer its selection (\"P1.\") within 10 s, before its first block."},
      {"dongle set-up, the entry unanswered by an application",
       {.At = Step::DongleSetUp,
        .Mcu = 2,
        .ApplicationDetected = true,
        .Waited = std::chrono::seconds(2)},
       "MCU 2 did not answer its selection (\"P2.\"), and the Veldris Wi-Fi dongle did not answer "
       "the set-up of its serial line within 2 s.\nIts boot-loader entry command drew no reply "
       "either, and the controller was running its application when detected. An application "
       "that expects another entry guard than \"ENTR\" (the setting Controller/EntryGuard, or "
       "--entry-guard on the command line) stays in it."},
      // A controller found in its boot loader never needed the guard.
      {"select, the entry unanswered by a boot loader",
       {.At = Step::Select, .Mcu = 1, .Waited = std::chrono::seconds(10)},
       "MCU 1 did not answer its selection (\"P1.\") within 10 s, before its first block."},
      {"second select",
       {.At = Step::SecondSelect, .Mcu = 1, .EntryAnswered = true},
       "MCU 1 did not answer its selection (\"P1.\"), neither before nor after the set-up of the "
       "Veldris Wi-Fi dongle's serial line."},
      {"a malformed reply", block,
       "MCU 2, block 7 of 992 (image offset 0x260): a reply of 4 bytes that is no block reply "
       "(one has 3 bytes, the last \".\")."},
      {"the echo alone", echoOnly,
       "MCU 2, block 7 of 992 (image offset 0x260): only the block's echo came back, no reply."},
      {"an 8-bit checksum", narrowChecksum,
       "MCU 2, block 7 of 992 (image offset 0x260): the boot loader reported checksum 0x3B, "
       "expected 0x3A."},
  };
  for (const Case& c : cases) {
    // The same guard is passed for every row, so its absence from a text shows that the function
    // chose to leave it out.
    EXPECT_EQ(qnf::ProgrammingFailureDetails(c.failure, "ENTR"), c.details) << c.name;
  }
}

// What detection heard, said as it was heard: nothing, the dongle alone, or replies of the wrong
// form, each with its length and first bytes.
TEST(CannotConnectDetails, SayWhatCameBackIfAnything) {
  using Probe = qnf::ProbeReply::Probe;
  const std::vector<std::uint8_t> none;
  // Four bytes, quoted in the expected text as 4F 4B 0D 0A.
  const std::vector<std::uint8_t> ok{'O', 'K', '\r', '\n'};
  struct Case {
    const char* name;
    bool dongle;
    std::vector<qnf::ProbeReply> replies;
    std::string details;
  };
  // The rows separate three verdicts. With no bytes at all it is "No controller answered"; with
  // bytes from the dongle's set-up alone it is "Only the dongle answered"; with bytes from a
  // version or identify request it is "Something answered". The last row's single 0x2E is the
  // right final character ".", but one byte short of the two a boot loader sends.
  const Case cases[] = {
      {"silence, directly",
       false,
       {{Probe::Version, none}, {Probe::Identify, none}},
       "No controller answered at \"127.0.0.9\", UDP port 11880, directly (not through the "
       "Veldris Wi-Fi dongle).\n" +
           std::string(kUsualCauses)},
      {"silence through the dongle, its set-up unanswered too",
       true,
       {{Probe::Version, none}, {Probe::Identify, none}, {Probe::DongleSetUp, none}},
       "No controller answered at \"127.0.0.9\", UDP port 11880, through the Veldris Wi-Fi dongle."
       "\nUsual causes: a wrong address; no power to the controller or the dongle; this computer "
       "not on the controller's Wi-Fi network; a firewall that blocks UDP port 11880."},
      {"the dongle alone",
       true,
       {{Probe::Version, none},
        {Probe::Identify, none},
        {Probe::DongleSetUp, ok},
        {Probe::IdentifyAfterSetUp, none}},
       "Only the dongle answered at \"127.0.0.9\", UDP port 11880, through the Veldris Wi-Fi "
       "dongle.\nNothing answered the version request (\":e1\" and CR).\nNothing answered "
       "\"I1.\".\nThe dongle answered the set-up of its serial line with 4 bytes (4F 4B 0D 0A)."
       "\nAfter the set-up, nothing answered \"I1.\" within 10 s.\nUsual causes: no power to the "
       "controller; the dongle not connected to the controller's serial line."},
      {"one byte to identify",
       false,
       {{Probe::Version, none}, {Probe::Identify, {0x2E}}},
       "Something answered at \"127.0.0.9\", UDP port 11880, directly (not through the Veldris "
       "Wi-Fi dongle), but not as a motor controller does.\nNothing answered the version request "
       "(\":e1\" and CR).\n\"I1.\" drew 1 byte (2E); a boot loader answers it with 2 bytes "
       "behind any echo, the last \".\".\nUsual causes: another device at that address; a "
       "controller that this tool does not know."},
  };
  for (const Case& c : cases) {
    // The function is called directly with the replies, so no controller is started and the
    // address is merely quoted.
    EXPECT_EQ(qnf::CannotConnectDetails("127.0.0.9", c.dongle, c.replies), c.details) << c.name;
  }
}

// The update compares the image byte's representative, so several bytes may fit one model.
TEST(WrongModelByteDetails, ListEveryByteThatFitsTheModel) {
  // The code as the controller reported it and the model it is counted as. The text adds "reported
  // as" where the two differ, so 0x1A for model 0x02 has it and 0x88 for model 0x88 does not.
  struct Case {
    std::uint8_t raw, model;
    const char* takes;
  };
  // The bytes that fit need not be adjacent: model 0x88 takes 0x0C besides the run 0x88 to 0x8F,
  // and model 0x04 takes 0x04 and 0xA4. These rows keep both forms, the single value and the
  // range.
  const Case cases[] = {
      {.raw = 0x1A, .model = 0x02, .takes = "model 0x02 (reported as 0x1A), takes 0x02 there."},
      {.raw = 0x83,
       .model = 0x80,
       .takes = "model 0x80 (reported as 0x83), takes 0x80 to 0x87 there."},
      {.raw = 0x88, .model = 0x88, .takes = "model 0x88, takes 0x0C or 0x88 to 0x8F there."},
      {.raw = 0xA4,
       .model = 0x04,
       .takes = "model 0x04 (reported as 0xA4), takes 0x04 or 0xA4 there."},
  };
  for (const Case& c : cases) {
    // The offset and the file's byte stay the same throughout, and 0x55 is in none of the four
    // lists, so it is a misfit for each model.
    EXPECT_EQ(
        qnf::WrongModelByteDetails(0x2, 0x55, c.raw, c.model),
        "The file's model byte, at offset 0x2, is 0x55; the controller, " + std::string(c.takes))
        << int{c.model};
  }
}

// Judged offline, an image that fits nothing says what would have fitted: the sizes the models
// take, or at each layout of its size the bytes its models take.
TEST(ImageMisfitDetails, SayWhatWouldHaveFitted) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    std::string details;
  };
  // An empty text means that the image fits, so a caller can tell a fit from a misfit by it. An
  // image of all zeros at 0x10000 bytes has the right size for two layouts and fails the model
  // byte of each, and so gets one line for each offset.
  const Case cases[] = {
      {"a fitting image", Type8Image(), ""},
      {"no model's size", std::vector<std::uint8_t>(0x4001, 0xFF),
       "The file has 16385 bytes (0x4001); the models this tool updates take images of exactly "
       "16384 bytes (0x4000), 20480 bytes (0x5000), 32768 bytes (0x8000), 65536 bytes (0x10000), "
       "131072 bytes (0x20000) or 524288 bytes (0x80000)."},
      // 64 KiB is the size of two layouts, each with its model byte elsewhere.
      {"two layouts of its size", std::vector<std::uint8_t>(0x10000, 0x00),
       "The byte at offset 0xFFE0 is 0x00; the models of that layout take 0x06 or 0x07 there.\n"
       "The byte at offset 0xBFC is 0x00; the models of that layout take 0x20, 0x30, 0x38 or "
       "0xA5 to 0xB4 there."},
  };
  for (const Case& c : cases) {
    // The size is handed over beside the bytes, as a signed 64-bit number, so it needs the
    // explicit conversion from the vector's unsigned size.
    const auto size = static_cast<std::int64_t>(c.image.size());
    EXPECT_EQ(qnf::ImageMisfitDetails(qnf::InspectImage(size, c.image)), c.details) << c.name;
  }
}

}  // namespace
