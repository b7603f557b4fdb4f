// Replies that come late, each time-out met from both sides: a reply just inside the time-out of
// its read changes nothing for the person, one just outside it is no reply at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tests/engine/EngineFixture.h"

namespace {

using namespace engine_test;
using namespace std::chrono;
using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;
using qnf::sim::Fault;
using qnf::sim::FaultAction;

// The one-MCU type-1 profile of controller code 0x1A: a 0x5000-byte image, programmed from
// 0x200, model byte at offset 2.
constexpr std::size_t kFileLength = 0x5000;
constexpr std::size_t kStart = 0x200;
constexpr std::size_t kIdAddress = 2;

constexpr auto kComplete = "Update Complete. Turn off power.";
constexpr auto kFailed =
    "box:Firmware update failed. Cycle power to motor controller and try again!";

struct LateCase {
  const char* Name;
  bool Update = true;       // "Update", or else "MC Version"
  bool BootLoader = false;  // the controller waits in its boot loader, else runs its application
  bool Dongle = false;      // a dongle on the link that hears nothing until its serial set-up,
                            // and the dongle's box ticked
  Fault Late;
  std::string Status;  // the status line at the end
  // When the reply came too late: the box, and what its details say.
  std::string Box = {};
  std::string DetailsSay = {};
};

void PrintTo(const LateCase& c, std::ostream* out) {
  *out << c.Name;
}

const LateCase kLateCases[] = {
    // The probes of detection and the version query wait kProbeTimeout, 1 s.
    {.Name = "identify reply after 0.7 s of 1 s",
     .Update = false,
     .BootLoader = true,
     .Late = {CommandKind::Identify, 1, FaultAction::Delay, 700},
     .Status = "Version information is not available, but MC is ready for updating."},
    {.Name = "identify reply after 1.2 s of 1 s",
     .Update = false,
     .BootLoader = true,
     .Late = {CommandKind::Identify, 1, FaultAction::Delay, 1200},
     .Status = "",
     .Box = "box:Can not connect to a motor controller.",
     .DetailsSay = "No controller answered at \"127.0.0.1\""},
    {.Name = "version reply after 0.7 s of 1 s",
     .Update = false,
     .Late = {CommandKind::Version, 2, FaultAction::Delay, 700},
     .Status = "1.3.1A"},
    {.Name = "version reply after 1.2 s of 1 s",
     .Update = false,
     .Late = {CommandKind::Version, 2, FaultAction::Delay, 1200},
     .Status = "",
     .Box = "box:The motor controller did not answer the version request.",
     .DetailsSay = "but not the version request that followed"},
    // kSelectTimeout, 10 s.
    {.Name = "select reply after 6 s of 10 s",
     .Late = {CommandKind::Select, 1, FaultAction::Delay, 6000},
     .Status = kComplete},
    {.Name = "select reply after 10.2 s of 10 s",
     .Late = {CommandKind::Select, 1, FaultAction::Delay, 10200},
     .Status = "",
     .Box = kFailed,
     .DetailsSay = "MCU 1 did not answer its selection (\"P1.\") within 10 s"},
    // kBlockTimeout, 2 s.
    {.Name = "block reply after 1.5 s of 2 s",
     .Late = {CommandKind::Block, 2, FaultAction::Delay, 1500},
     .Status = kComplete},
    {.Name = "block reply after 2.2 s of 2 s",
     .Late = {CommandKind::Block, 2, FaultAction::Delay, 2200},
     .Status = "",
     .Box = kFailed,
     .DetailsSay = "MCU 1, block 2 of 5 (image offset 0x210): no reply within 2 s."},
    // The select asked again after the dongle's set-up waits kSelectTimeout once more, met from
    // outside by the first select's row above.
    {.Name = "second select through the dongle after 4 s of 10 s",
     .Dongle = true,
     .Late = {CommandKind::Select, 2, FaultAction::Delay, 4000},
     .Status = kComplete},
};

class LateReply : public ::testing::WithParamInterface<LateCase>, public EngineTest {};

TEST_P(LateReply, IsTakenInsideItsTimeOutAndIsNoReplyOutsideIt) {
  const LateCase& c = GetParam();
  qnf::sim::SimulatorConfig config;
  config.Mode = c.BootLoader ? ControllerMode::BootLoader : ControllerMode::Application;
  config.LoaderType = 1;
  config.StartOffset = kStart;
  config.FlashSize = 0x4000;
  config.VersionReply = qnf::sim::VersionReplyFor("01031A");
  config.Dongle = c.Dongle;
  config.Faults = {c.Late};
  StartController(config);
  ImageFiles images;
  const auto image = MostlyErasedImage(kFileLength, kStart, 5 * 16, kIdAddress, 0x02);
  FrontEnd.FileName = images.Write("late.QNF", image);
  FrontEnd.Dongle = [&c](int) { return c.Dongle; };

  const auto started = steady_clock::now();
  c.Update ? Update() : AskVersion();
  const auto took = duration_cast<milliseconds>(steady_clock::now() - started).count();

  EXPECT_EQ(FrontEnd.Status, c.Status);
  EXPECT_EQ(Sim->Counts().FaultsApplied, 1u);
  if (c.Box.empty()) {
    EXPECT_TRUE(FrontEnd.Boxes.empty()) << FrontEnd.Boxes.front().Event;
    EXPECT_GE(took, c.Late.Parameter) << "the late reply was waited for";
    if (c.Update) {
      const auto flash = Sim->Flash(1);
      EXPECT_TRUE(
          std::equal(image.begin() + kStart, image.begin() + 0x4000, flash.begin() + kStart));
    }
  } else {
    ASSERT_EQ(FrontEnd.BoxEvents(), std::vector<std::string>{c.Box});
    EXPECT_NE(FrontEnd.Boxes[0].Details.find(c.DetailsSay), std::string::npos)
        << FrontEnd.Boxes[0].Details;
    EXPECT_EQ(Sim->Mcu(1).Finishes, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(BothSidesOfTheTimeOut, LateReply, ::testing::ValuesIn(kLateCases),
                         [](const auto& info) { return TestNameOf(info.param.Name); });

}  // namespace
