// Every way an update ends short of a programmed controller: its box, the status line behind it
// and after it, what the controller heard last, and nothing left held.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/EngineFixture.h"
#include "trace/PortTrace.h"

namespace {

using namespace engine_test;
using namespace std::chrono;
using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;
using qnf::sim::FaultAction;
using qnf::sim::SimulatorConfig;

// The front-end records a box with the prefix "box:" before its text. The test cuts off these four
// characters to find the text in the trace.
constexpr auto kFailed =
    "box:Firmware update failed. Cycle power to motor controller and try again!";
constexpr auto kCannotConnect = "box:Can not connect to a motor controller.";
constexpr auto kWait = "Wait...";
// The colour before a failure turns it red, and the one that must be back when the command has
// ended.
constexpr auto kFace = "colour:face";
constexpr auto kRed = "colour:red";

// The one-MCU type-1 profile of controller code 0x1A: a 0x5000-byte image, programmed from
// 0x200 below 0x4000, model byte at offset 2.
constexpr std::size_t kFileLength = 0x5000;
constexpr std::size_t kStart = 0x200;
constexpr std::size_t kIdAddress = 2;

// The controller most tests start from, each changing what it needs. The code 0x1A stands both in
// the model byte, which the boot loader reports, and at the end of the version reply, which the
// application gives.
SimulatorConfig Type1Controller() {
  SimulatorConfig config;
  config.LoaderType = 1;
  config.StartOffset = kStart;
  config.FlashSize = 0x4000;
  config.ModelByte = 0x1A;
  config.VersionReply = qnf::sim::VersionReplyFor("01031A");
  return config;
}

// 5 * 16 bytes from 0x200 make five blocks of 16, so each block is worth 20% in the status line.
// The 0x02 at offset 2 is the model byte that fits the controller above.
std::vector<std::uint8_t> GoodImage() {
  return MostlyErasedImage(kFileLength, kStart, 5 * 16, kIdAddress, 0x02);
}

// The offset is not checked and must lie below kFileLength.
std::vector<std::uint8_t> WithByte(std::size_t at, std::uint8_t value) {
  auto image = GoodImage();
  image[at] = value;
  return image;
}

// Signed arithmetic lets a negative delta shorten the image: 0x5000 is 20480 bytes, so -1 gives
// 20479 and 1 gives 20481. Added bytes are 0xFF, and the result must not fall below zero.
std::vector<std::uint8_t> Resized(std::ptrdiff_t delta) {
  auto image = GoodImage();
  image.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(image.size()) + delta), 0xFF);
  return image;
}

// The returned function runs long after this call, so it captures copies. It adds to the faults
// already there. Occurrences count from 1; the cases pass 0 where no command of that kind may get
// its reply.
std::function<void(SimulatorConfig&)> WithFault(CommandKind kind, int occurrence,
                                                FaultAction action) {
  return [=](SimulatorConfig& c) { c.Faults.push_back({kind, occurrence, action, 0}); };
}

// Both probes have to stay unanswered, because a controller that is silent to the version request
// can still be found by the identify one.
void Silent(SimulatorConfig& c) {
  c.Faults = {{CommandKind::Version, 0, FaultAction::NoReply, 0},
              {CommandKind::Identify, 0, FaultAction::NoReply, 0}};
}

// One way for an update to fail, and what can be seen of it while its first box is open and
// afterwards. What a case leaves out is the type-1 controller, the good image and no dongle.
struct FailureCase {
  const char* Name;
  // How the controller differs from the type-1 one above, if it does.
  std::function<void(SimulatorConfig&)> Controller = nullptr;
  std::vector<std::uint8_t> Image = GoodImage();
  bool Dongle = false;             // the dongle's box ticked
  std::vector<std::string> Boxes;  // every box, in order
  // The status line while the first box is open.
  std::string StatusBehindBox;
  std::string ColourBehindBox;
  // Has no default of its own: a case that leaves it out gets the enumerator of value zero, not an
  // error.
  CommandKind LastHeard;  // the last thing the controller heard
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.Name;
}

// The rows follow the course of an update: finding the controller, checking the image, selecting
// an MCU, sending blocks. Up to the image checks the colour stays kFace; from the select on a
// failure is shown in red.
const FailureCase kCases[] = {
    {.Name = "no controller",
     .Controller = Silent,
     .Boxes = {kCannotConnect},
     .StatusBehindBox = "",
     .ColourBehindBox = kFace,
     .LastHeard = CommandKind::Identify},
    {.Name = "silent dongle",
     .Controller =
         [](SimulatorConfig& c) {
           // With the controller in its boot loader, the unanswered set-up already ends the search
           // for it, hence "Can not connect". The later case "dongle set-up unanswered" leaves the
           // mode alone and fails only after the controller was found.
           c.Mode = ControllerMode::BootLoader;
           c.Dongle = true;
           c.DongleAnswersSetup = false;
         },
     .Dongle = true,
     .Boxes = {kCannotConnect},
     .StatusBehindBox = "",
     .ColourBehindBox = kFace,
     .LastHeard = CommandKind::AtSetup},
    {.Name = "not user-upgradeable",
     .Controller = [](SimulatorConfig& c) { c.VersionReply = qnf::sim::VersionReplyFor("00151A"); },
     .Boxes = {"box:This motor controller is not user-upgradeable."},
     .StatusBehindBox = kWait,
     .ColourBehindBox = kFace,
     .LastHeard = CommandKind::Version},
    {.Name = "USB loader only",
     .Controller =
         [](SimulatorConfig& c) {
           c.Mode = ControllerMode::BootLoader;
           // In the boot loader the model comes from the identify reply, so Identify is the last
           // command heard, where the cases in the application end with Version.
           c.ModelByte = 0x0A;
         },
     .Boxes = {"box:Please use the Quenlor.exe application and an USB cable connection to update "
               "the firmware"},
     .StatusBehindBox = kWait,
     .ColourBehindBox = kFace,
     .LastHeard = CommandKind::Identify},
    {.Name = "not supported",
     .Controller =
         [](SimulatorConfig& c) {
           c.Mode = ControllerMode::BootLoader;
           c.ModelByte = 0x0D;
         },
     .Boxes = {"box:The motor controller is not supported by this version of firmware loader."},
     .StatusBehindBox = kWait,
     .ColourBehindBox = kFace,
     .LastHeard = CommandKind::Identify},
    {.Name = "one byte too long",
     .Image = Resized(1),
     .Boxes = {"box:Not a valid motor controller firmware file."},
     .StatusBehindBox = kWait,
     .ColourBehindBox = kFace,
     .LastHeard = CommandKind::Version},
    {.Name = "one byte too short",
     .Image = Resized(-1),
     .Boxes = {"box:Not a valid motor controller firmware file."},
     .StatusBehindBox = kWait,
     .ColourBehindBox = kFace,
     .LastHeard = CommandKind::Version},
    {.Name = "wrong model byte",
     .Image = WithByte(kIdAddress, 0x03),
     .Boxes = {"box:The firmware file is not for this motor controller."},
     .StatusBehindBox = kWait,
     .ColourBehindBox = kFace,
     .LastHeard = CommandKind::Version},
    {.Name = "no reply to select",
     .Controller = WithFault(CommandKind::Select, 0, FaultAction::NoReply),
     .Boxes = {kFailed},
     .StatusBehindBox = kWait,
     .ColourBehindBox = kRed,
     .LastHeard = CommandKind::Select},
    {.Name = "dongle set-up unanswered",
     .Controller =
         [](SimulatorConfig& c) {
           // The controller is found, but its select goes unheard. The tool then sets up the
           // dongle, gets no answer and gives up without a second select, so AtSetup is the last
           // command.
           c.Dongle = true;
           c.DongleAnswersSetup = false;
         },
     .Dongle = true,
     .Boxes = {kFailed},
     .StatusBehindBox = kWait,
     .ColourBehindBox = kRed,
     .LastHeard = CommandKind::AtSetup},
    {.Name = "no reply to the second select",
     .Controller =
         [](SimulatorConfig& c) {
           c.Dongle = true;
           // Here the dongle answers its set-up, so the select is sent again. Occurrence 0 keeps
           // that one unanswered too, and the last command is a Select instead of the set-up.
           c.Faults = {{CommandKind::Select, 0, FaultAction::NoReply, 0}};
         },
     .Dongle = true,
     .Boxes = {kFailed},
     .StatusBehindBox = kWait,
     .ColourBehindBox = kRed,
     .LastHeard = CommandKind::Select},
    {.Name = "block reply missing",
     .Controller = WithFault(CommandKind::Block, 2, FaultAction::NoReply),
     .Boxes = {kFailed},
     .StatusBehindBox = "20% of MCU 1",
     .ColourBehindBox = kRed,
     .LastHeard = CommandKind::Abort},
    {.Name = "block reply without its full stop",
     .Controller = WithFault(CommandKind::Block, 1, FaultAction::NoTerminator),
     .Boxes = {kFailed},
     .StatusBehindBox = kWait,
     .ColourBehindBox = kRed,
     .LastHeard = CommandKind::Abort},
    {.Name = "block reply too long",
     .Controller = WithFault(CommandKind::Block, 3, FaultAction::WrongLength),
     .Boxes = {kFailed},
     .StatusBehindBox = "40% of MCU 1",
     .ColourBehindBox = kRed,
     .LastHeard = CommandKind::Abort},
    {.Name = "block reply of garbage",
     .Controller = WithFault(CommandKind::Block, 1, FaultAction::Garbage),
     .Boxes = {kFailed},
     .StatusBehindBox = kWait,
     .ColourBehindBox = kRed,
     .LastHeard = CommandKind::Abort},
    {.Name = "checksum mismatch",
     .Controller = WithFault(CommandKind::Block, 2, FaultAction::WrongChecksum),
     .Boxes = {kFailed},
     .StatusBehindBox = "Checksum error.",
     .ColourBehindBox = kRed,
     .LastHeard = CommandKind::Abort},
};

class UpdateFailure : public ::testing::WithParamInterface<FailureCase>, public EngineTest {};

TEST_P(UpdateFailure, EndsWithItsMessageAndCleansUp) {
  const FailureCase& c = GetParam();
  SimulatorConfig config = Type1Controller();
  // Cases without a change leave the function empty, and calling an empty std::function throws.
  if (c.Controller) c.Controller(config);
  StartController(config);
  ImageFiles images;
  FrontEnd.FileName = images.Write("image.QNF", c.Image);
  FrontEnd.Dongle = [&c](int) { return c.Dongle; };
  // Declared before the trace that writes into it, so it is destroyed after it.
  std::ostringstream wire;
  TPortTrace trace(wire);
  Engine.TraceInto(&trace);
  // The command's trace holds the box and why before the box opens.
  std::string traceBehindBox;
  FrontEnd.OnBox = [&](const RecordingFrontEnd::Box& box) {
    // The box is already in Boxes when this runs, so the size is 1 for the first one. Later boxes
    // must not replace the copy taken for it.
    if (FrontEnd.Boxes.size() > 1) return;
    // A copy taken while Update is still running: what is written to the trace after the box has
    // opened cannot make the checks below pass.
    traceBehindBox = wire.str();
    const std::string firstDetail = box.Details.substr(0, box.Details.find('\n'));
    EXPECT_NE(traceBehindBox.find("details \"" + firstDetail + "\"\n"), std::string::npos)
        << traceBehindBox;
  };

  Update();
  // The engine belongs to the fixture and outlives this local trace, so it must let go of it
  // before the test returns.
  Engine.TraceInto(nullptr);

  EXPECT_EQ(FrontEnd.BoxEvents(), c.Boxes);
  if (!c.Boxes.empty()) {
    // The percentage counts blocks already accepted: a fault at block 2 of 5 leaves "20% of MCU
    // 1", one at block 3 leaves 40%, and one at block 1 still shows "Wait...".
    EXPECT_EQ(FrontEnd.Boxes[0].Status, c.StatusBehindBox);
    EXPECT_EQ(FrontEnd.Boxes[0].Colour, c.ColourBehindBox);
    // substr(4) drops "box:", so a case here cannot expect a "standard:" box without changing this
    // line.
    EXPECT_NE(traceBehindBox.find("box \"" + c.Boxes.front().substr(4) + "\"\n"), std::string::npos)
        << traceBehindBox;
  }
  // From here on the state after the box has closed is checked, which is the same for every case:
  // empty status, normal colour, controls usable, port closed and no image file open.
  EXPECT_EQ(FrontEnd.Status, "");
  EXPECT_EQ(FrontEnd.Colour, kFace);
  EXPECT_TRUE(FrontEnd.ControlsGivenBack());
  EXPECT_FALSE(Engine.UDPPort.Enabled());
  EXPECT_EQ(images.OpenInFolder(), 0);
  ASSERT_FALSE(Sim->Trace().empty());
  // Nothing follows the last command the failure allows, not even later.
  std::this_thread::sleep_for(milliseconds(300));
  // A failed block is followed by an Abort, while a select without a reply is not.
  EXPECT_EQ(Sim->Trace().back().Kind, c.LastHeard)
      << qnf::sim::CommandKindName(Sim->Trace().back().Kind);
  EXPECT_EQ(Sim->Mcu(1).Finishes, 0u);
}

// GoogleTest needs unique names of letters, digits and underscores, so two cases must not have
// names that TestNameOf makes equal.
INSTANTIATE_TEST_SUITE_P(EveryWayOut, UpdateFailure, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return TestNameOf(info.param.Name); });

using UpdateCommandTest = EngineTest;

// A FIFO would hold an open until something writes to it; the command must not wait for that.
TEST_F(UpdateCommandTest, AFileThatCannotBeOpenedIsToldBeforeAnyTraffic) {
  // The controller is there only to show that nothing reaches it: its trace must still be empty
  // after all three files.
  StartController(Type1Controller());
  ImageFiles images;
  const std::string fifo = images.PathOf("fifo.QNF");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, const char*> files[] = {
      {images.PathOf("missing.QNF"), "No such file or directory."},
      {images.Folder(), "Is a directory."},
      {fifo, "Not a regular file."}};
  for (const auto& [path, reason] : files) {
    SCOPED_TRACE(path);
    // Without this the boxes of the files before would still be in the list, and the comparison
    // with a single box would fail from the second file on.
    ClearShown();
    FrontEnd.FileName = path;
    const auto start = steady_clock::now();
    Update();
    EXPECT_LT(steady_clock::now() - start, seconds(2));
    ASSERT_EQ(FrontEnd.BoxEvents(), std::vector<std::string>{"box:File open error."});
    EXPECT_EQ(FrontEnd.Boxes[0].Details,
              "The file \"" + path + "\" cannot be opened: " + std::string(reason));
    EXPECT_EQ(FrontEnd.Status, "");
    EXPECT_EQ(FrontEnd.Colour, kFace);
    EXPECT_TRUE(FrontEnd.ControlsGivenBack());
  }
  EXPECT_TRUE(Sim->Trace().empty());
}

TEST_F(UpdateCommandTest, AConversionErrorReachesTheStandardErrorBoxAfterTheCleanUp) {
  SimulatorConfig config = Type1Controller();
  // "G1" stands where the good reply has the model code "1A". It is not hexadecimal, so reading it
  // raises an error instead of ending in one of the update's own boxes.
  config.VersionReply = qnf::sim::VersionReplyFor("0100G1");
  StartController(config);
  ImageFiles images;
  FrontEnd.FileName = images.Write("x.QNF", GoodImage());
  Update();
  EXPECT_EQ(FrontEnd.BoxEvents(),
            std::vector<std::string>{"standard:'$G1' is not a valid integer value"});
  EXPECT_EQ(FrontEnd.Status, "") << "\"Wait...\" would no longer be true";
  EXPECT_FALSE(Engine.UDPPort.Enabled());
  EXPECT_EQ(images.OpenInFolder(), 0);
  EXPECT_TRUE(FrontEnd.ControlsGivenBack());
}

TEST_F(UpdateCommandTest, AChecksumErrorOnTheFirstMcuLeavesTheSecondUnselected) {
  SimulatorConfig config = Type1Controller();
  config.Mode = ControllerMode::BootLoader;
  config.ModelByte = 0x80;
  config.McuCount = 2;
  // The image has five blocks for each MCU, so the third block sent belongs to MCU 1.
  config.Faults = {{CommandKind::Block, 3, FaultAction::WrongChecksum, 0}};
  StartController(config);
  ImageFiles images;
  auto image = GoodImage();
  image[kIdAddress] = 0x85;  // any of 0x80-0x87 fits a controller of that family
  FrontEnd.FileName = images.Write("two.QNF", image);
  Update();
  EXPECT_EQ(FrontEnd.BoxEvents(), std::vector<std::string>{kFailed});
  // One select in all: the failure on MCU 1 ends the whole update, and MCU 2 is neither selected
  // nor sent a block.
  EXPECT_EQ(CountOf(CommandKind::Select), 1u);
  EXPECT_EQ(Sim->Mcu(1).Aborts, 1u);
  EXPECT_EQ(Sim->Mcu(2).Mode, ControllerMode::BootLoader) << "MCU 2 had its entry";
  EXPECT_EQ(Sim->Mcu(2).BlocksAccepted, 0u);

  // The controller waits in its boot loader; a new update can start at once and succeeds.
  config.Faults.clear();
  // Starts a controller again from the same settings, now without the fault. ClearShown leaves
  // FileName as it is, so the second update takes the same image.
  StartController(config);
  ClearShown();
  Update();
  EXPECT_TRUE(FrontEnd.Boxes.empty()) << FrontEnd.Boxes.front().Event;
  EXPECT_EQ(FrontEnd.Status, "Update Complete. Turn off power.");
}

// The guard is checked before anything is sent: a wrong one would leave every MCU in its
// application. Characters outside ASCII come as UTF-8, which never makes four valid bytes.
TEST_F(UpdateCommandTest, AMalformedEntryGuardIsRefusedBeforeAnythingIsSent) {
  SimulatorConfig config = Type1Controller();
  config.Mode = ControllerMode::BootLoader;
  config.ModelByte = 0x00;
  config.McuCount = 2;
  StartController(config);
  ImageFiles images;
  // The model byte 0x00 at offset 2 equals the one set for the controller, so the guard is the
  // only ground for a refusal.
  FrontEnd.FileName = images.Write("g.QNF", MostlyErasedImage(0x5000, 0x200, 40, 0x2, 0x00));
  for (const std::string guard : {"GRD", "GRD12", "GR\tD", "GR\u00C9D", "GR\u20ACD", ""}) {
    SCOPED_TRACE(guard);
    Request.EntryGuard = guard;
    ClearShown();
    Update();
    EXPECT_EQ(FrontEnd.BoxEvents(),
              std::vector<std::string>{"box:The boot loader entry guard must be exactly four "
                                       "printable ASCII characters."});
    EXPECT_EQ(images.OpenInFolder(), 0);
    EXPECT_TRUE(FrontEnd.ControlsGivenBack());
  }
  // Checked once after the loop, so it covers every guard tried.
  EXPECT_TRUE(Sim->Trace().empty()) << "nothing sent";
}

}  // namespace
