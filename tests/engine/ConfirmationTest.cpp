// After a complete update the engine watches the controller through its power cycle: every way
// that watching ends, against the simulator playing the person at the controller, and what the
// controller heard meanwhile.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/EngineFixture.h"

namespace {

using namespace engine_test;
using namespace std::chrono_literals;
using qnf::CommandOutcome;
using qnf::sim::CommandKind;
using qnf::sim::PowerCycle;
using qnf::sim::PowerPhase;
using qnf::sim::SimulatorConfig;

constexpr auto kComplete = "Update Complete. Turn off power.";
constexpr auto kTurnOffAndOn =
    "Turn the controller's power off, then on again: its new firmware starts then.";
constexpr auto kOff = "The controller is off: turn it on again.";
constexpr auto kNotCycled =
    "Not power-cycled yet: the controller still answers from its boot loader. Turn its power "
    "off, then on again.";

// What the watching may send: detection's probes, the dongle's set-up and the version request.
// Never an entry command, a sync, a select or a block.
constexpr CommandKind kWatchingSends[] = {CommandKind::WakeUU,    CommandKind::WakeByte,
                                          CommandKind::EchoProbe, CommandKind::Version,
                                          CommandKind::Identify,  CommandKind::AtSetup};

struct Ending {
  const char* Name;
  // The controller: found in its boot loader (no version before) or its application, through a
  // dongle or not.
  bool StartsInBootLoader = false;
  bool Dongle = false;
  PowerCycle Cycle;
  std::chrono::milliseconds Wait = 8s;
  CommandOutcome Outcome;
  std::string Before{};  // empty: none known
  std::string After{};   // empty: none read
  std::string LastWords{};
  // Texts that must have been shown on the way, in order, before the last.
  std::vector<std::string> OnTheWay{};
  // Whether the controller could hear anything after the update: not with its port closed from
  // the update's end on.
  bool Heard = true;
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.Name;
}

// Two MCUs' worth of application: version 1.3.04 before, 1.4.04 after, unless a row says.
// clang-format off
const Ending kEndings[] = {
    {.Name = "new version", .Cycle = {300ms, 1500ms, true, {}},
     .Outcome = CommandOutcome::Confirmed, .Before = "1.3.04", .After = "1.4.04",
     .LastWords = "Now running 1.4.04 (was 1.3.04).", .OnTheWay = {kTurnOffAndOn, kOff}},
    {.Name = "same version", .Cycle = {300ms, 1500ms, true, qnf::sim::VersionReplyFor("010304")},
     .Outcome = CommandOutcome::ConfirmedSameVersion, .Before = "1.3.04", .After = "1.3.04",
     .LastWords = "Running 1.3.04, the same version as before.", .OnTheWay = {kTurnOffAndOn, kOff}},
    {.Name = "no version before", .StartsInBootLoader = true, .Cycle = {300ms, 1500ms, true, {}},
     .Outcome = CommandOutcome::Confirmed, .After = "1.4.04",
     .LastWords = "Now running 1.4.04.", .OnTheWay = {kTurnOffAndOn, kOff}},
    {.Name = "still in its boot loader", .Cycle = {60s, 1000ms, true, {}}, .Wait = 3s,
     .Outcome = CommandOutcome::NotConfirmed, .Before = "1.3.04",
     .LastWords = "Not confirmed: after 3 s the controller still answers from its boot loader.",
     .OnTheWay = {kTurnOffAndOn, kNotCycled}},
    {.Name = "no answer", .Cycle = {0ms, qnf::sim::kOffForEver, true, {}}, .Wait = 3s,
     .Outcome = CommandOutcome::NotConfirmed, .Before = "1.3.04",
     .LastWords = "Not confirmed: no answer from the controller within 3 s.",
     .OnTheWay = {kTurnOffAndOn, kOff}, .Heard = false},
    {.Name = "silent while off", .Cycle = {300ms, 1500ms, false, {}},
     .Outcome = CommandOutcome::Confirmed, .Before = "1.3.04", .After = "1.4.04",
     .LastWords = "Now running 1.4.04 (was 1.3.04).", .OnTheWay = {kTurnOffAndOn, kOff}},
    // Each silent round through a dongle waits for its set-up as well.
    {.Name = "through the dongle", .Dongle = true, .Cycle = {300ms, 1500ms, true, {}}, .Wait = 30s,
     .Outcome = CommandOutcome::Confirmed, .Before = "1.3.04", .After = "1.4.04",
     .LastWords = "Now running 1.4.04 (was 1.3.04).", .OnTheWay = {kTurnOffAndOn, kOff}},
};
// clang-format on

class ConfirmationTest : public EngineTest {
 protected:
  void UpdateAndWatch(const Ending& ending) {
    SimulatorConfig config = TwoMcuApplication();
    if (ending.StartsInBootLoader) {
      config.Mode = qnf::sim::ControllerMode::BootLoader;
      config.ModelByte = 0x04;
    }
    config.Dongle = ending.Dongle;
    config.PowerCycleAfterUpdate = ending.Cycle;
    StartController(config);
    FrontEnd.Dongle = [dongle = ending.Dongle](int) { return dongle; };
    FrontEnd.FileName = Images.Write("image.QNF", TwoMcuImage());
    Engine.ConfirmWait = ending.Wait;
    Update();
  }

  // Every datagram after the update's end was one the watching may send.
  void ExpectOnlyDetectionAfterTheUpdate(bool heard) {
    std::size_t afterUpdate = 0;
    for (const auto& entry : Sim->Trace()) {
      if (entry.Phase == PowerPhase::On) continue;
      ++afterUpdate;
      EXPECT_NE(std::ranges::find(kWatchingSends, entry.Kind), std::end(kWatchingSends))
          << qnf::sim::CommandKindName(entry.Kind) << " sent while watching, in phase "
          << qnf::sim::PowerPhaseName(entry.Phase);
    }
    if (heard) {
      EXPECT_GT(afterUpdate, 0u) << "the watching sent nothing at all";
    }
  }

  ImageFiles Images;
};

class EveryEnding : public ::testing::WithParamInterface<Ending>, public ConfirmationTest {};

TEST_P(EveryEnding, EndsAsTheControllerDidAndSendsOnlyDetection) {
  const Ending& ending = GetParam();
  UpdateAndWatch(ending);

  EXPECT_EQ(Engine.Outcome, ending.Outcome) << qnf::OutcomeName(Engine.Outcome);
  ASSERT_FALSE(FrontEnd.Confirmations.empty());
  EXPECT_EQ(FrontEnd.Confirmations.back(), ending.LastWords);
  // Each said once as it came, in order, before the last words.
  auto from = FrontEnd.Confirmations.begin();
  for (const std::string& text : ending.OnTheWay) {
    from = std::find(from, FrontEnd.Confirmations.end(), text);
    EXPECT_NE(from, FrontEnd.Confirmations.end()) << "never said: " << text;
  }
  for (std::size_t i = 1; i < FrontEnd.Confirmations.size(); ++i) {
    EXPECT_NE(FrontEnd.Confirmations[i], FrontEnd.Confirmations[i - 1]) << "said twice in a row";
  }
  EXPECT_EQ(Engine.VersionBefore, ending.Before);
  EXPECT_EQ(Engine.VersionAfter, ending.After);
  // The status line keeps the update's own outcome; the watching adds no box.
  EXPECT_EQ(FrontEnd.Status, kComplete);
  EXPECT_EQ(FrontEnd.Colour, "colour:lime");
  EXPECT_TRUE(FrontEnd.Boxes.empty()) << FrontEnd.Boxes.front().Event;
  EXPECT_FALSE(UDPPort.Enabled()) << "the port is closed once the watching has ended";
  ExpectOnlyDetectionAfterTheUpdate(ending.Heard);
}

INSTANTIATE_TEST_SUITE_P(Watching, EveryEnding, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return TestNameOf(info.param.Name); });

TEST_F(ConfirmationTest, AStopEndsTheWatchingAtOnceWithoutABox) {
  const Ending ending{.Name = "stopped",
                      .Cycle = {60s, 1000ms, true, {}},
                      .Wait = 60s,
                      .Outcome = CommandOutcome::NotConfirmed};
  std::optional<qnf::TUpdateEngine::Stretch> stretch;
  std::chrono::steady_clock::time_point stopped;
  FrontEnd.OnConfirmation = [&](std::string_view text) {
    if (text != kNotCycled || stretch) return;
    stretch = Engine.RequestStopUnlessCritical();
    stopped = std::chrono::steady_clock::now();
  };
  UpdateAndWatch(ending);
  const auto took = std::chrono::steady_clock::now() - stopped;

  ASSERT_TRUE(stretch.has_value());
  EXPECT_EQ(*stretch, qnf::TUpdateEngine::Stretch::Interruptible) << "watching is never critical";
  EXPECT_LT(took, 1s);
  EXPECT_EQ(Engine.Outcome, CommandOutcome::NotConfirmed);
  EXPECT_EQ(FrontEnd.Confirmations.back(),
            "Not confirmed: the watching ended before the controller came back.");
  EXPECT_EQ(FrontEnd.Status, kComplete);
  EXPECT_TRUE(FrontEnd.Boxes.empty());
}

TEST_F(ConfirmationTest, NothingIsWatchedUnlessAsked) {
  StartController(TwoMcuApplication());
  FrontEnd.FileName = Images.Write("image.QNF", TwoMcuImage());
  Update();
  EXPECT_EQ(Engine.Outcome, CommandOutcome::Complete);
  EXPECT_TRUE(FrontEnd.Confirmations.empty());
  EXPECT_EQ(Engine.VersionBefore, "1.3.04");
  EXPECT_EQ(Engine.VersionAfter, "");
}

}  // namespace
