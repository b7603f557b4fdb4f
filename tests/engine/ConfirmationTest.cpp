// After a complete update the engine watches the controller through its power cycle: every way
// that watching ends, against the simulator playing the person at the controller, and what the
// controller heard meanwhile.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sha256.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/ScratchFolder.h"
#include "update/ConfirmationTexts.h"
#include "update/UpdateHistory.h"

namespace {

using namespace engine_test;
using namespace std::chrono_literals;
using qnf::CommandOutcome;
using qnf::sim::CommandKind;
using qnf::sim::PowerCycle;
using qnf::sim::PowerPhase;
using qnf::sim::SimulatorConfig;

constexpr auto kComplete = "Update Complete. Turn off power.";
constexpr auto kTurnOffAndOn = "Turn the controller off, then on: its new firmware starts then.";
constexpr auto kOff = "The controller is off: turn it on again.";
constexpr auto kNotCycled = "Not power-cycled yet: still in its boot loader. Turn it off, then on.";
constexpr auto kBackWithoutVersion =
    "It is back, but its version reply is unreadable: asking again.";
constexpr auto kStopped = "Not confirmed: the watching was stopped. Press MC Version to check.";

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
  // What the person said to expect, and what the history had of the image.
  bool ExpectSame = false;
  std::vector<std::string> ConfirmedBefore{};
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
    // A boot loader that kept the old application shows the same: no proof.
    {.Name = "same version", .Cycle = {300ms, 1500ms, true, qnf::sim::VersionReplyFor("010304")},
     .Outcome = CommandOutcome::SameVersionUnproven, .Before = "1.3.04", .After = "1.3.04",
     .LastWords = "Still 1.3.04: a new firmware of that version, or the old one kept?",
     .OnTheWay = {kTurnOffAndOn, kOff}},
    {.Name = "same version expected", .Cycle = {300ms, 1500ms, true, qnf::sim::VersionReplyFor("010304")},
     .Outcome = CommandOutcome::ConfirmedSameVersion, .Before = "1.3.04", .After = "1.3.04",
     .LastWords = "Running 1.3.04, the same version as before, as expected.",
     .OnTheWay = {kTurnOffAndOn, kOff}, .ExpectSame = true},
    {.Name = "same version as the history has it", .Cycle = {300ms, 1500ms, true, qnf::sim::VersionReplyFor("010304")},
     .Outcome = CommandOutcome::ConfirmedSameVersion, .Before = "1.3.04", .After = "1.3.04",
     .LastWords = "Running 1.3.04, the same version as before, as expected.",
     .OnTheWay = {kTurnOffAndOn, kOff}, .ConfirmedBefore = {"1.2.00", "1.3.04"}},
    {.Name = "same version the history has not", .Cycle = {300ms, 1500ms, true, qnf::sim::VersionReplyFor("010304")},
     .Outcome = CommandOutcome::SameVersionUnproven, .Before = "1.3.04", .After = "1.3.04",
     .LastWords = "Still 1.3.04: a new firmware of that version, or the old one kept?",
     .OnTheWay = {kTurnOffAndOn, kOff}, .ConfirmedBefore = {"1.4.04"}},
    // Back in its application, but what it says of its version cannot be read.
    {.Name = "unreadable version", .Cycle = {300ms, 1000ms, true, qnf::sim::VersionReplyFor("0Z0304")}, .Wait = 3s,
     .Outcome = CommandOutcome::NotConfirmed, .Before = "1.3.04",
     .LastWords = "Not confirmed: back, version unreadable: 65 30 5A 30 33 30 34 0D. Press MC Version.",
     .OnTheWay = {kTurnOffAndOn, kBackWithoutVersion}},
    {.Name = "no version before", .StartsInBootLoader = true, .Cycle = {300ms, 1500ms, true, {}},
     .Outcome = CommandOutcome::Confirmed, .After = "1.4.04",
     .LastWords = "Now running 1.4.04.", .OnTheWay = {kTurnOffAndOn, kOff}},
    {.Name = "still in its boot loader", .Cycle = {60s, 1000ms, true, {}}, .Wait = 3s,
     .Outcome = CommandOutcome::NotConfirmed, .Before = "1.3.04",
     .LastWords = "Not confirmed: in its boot loader after 3 s. Cycle power, or update again.",
     .OnTheWay = {kTurnOffAndOn, kNotCycled}},
    {.Name = "no answer", .Cycle = {0ms, qnf::sim::kOffForEver, true, {}}, .Wait = 3s,
     .Outcome = CommandOutcome::NotConfirmed, .Before = "1.3.04",
     .LastWords = "Not confirmed: no answer in 3 s. Check its power, press MC Version.",
     .OnTheWay = {kTurnOffAndOn}, .Heard = false},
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
  ScratchFolder History;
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
    const std::vector<std::uint8_t> image = TwoMcuImage();
    FrontEnd.FileName = Images.Write("image.QNF", image);
    Request.ConfirmWait = ending.Wait;
    Request.SameVersionExpected = ending.ExpectSame;
    // The history has this image confirmed running these versions before.
    Request.History = History.Path() / "history.jsonl";
    for (const std::string& version : ending.ConfirmedBefore) {
      qnf::UpdateRecord record;
      record.Time = "2026-12-01T10:00:00+01:00";
      record.Address = "127.0.0.1";
      record.Image = "image.QNF";
      record.ImageSha256 = qnf::Sha256Hex(image);
      record.VersionAfter = version;
      record.Outcome = "confirmed";
      qnf::AppendUpdateRecord(*Request.History, record);
    }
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
  EXPECT_FALSE(Engine.UDPPort.Enabled()) << "the port is closed once the watching has ended";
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
  EXPECT_LT(took, 5s) << "not the watching's 60 s";
  EXPECT_EQ(Engine.Outcome, CommandOutcome::NotConfirmed);
  EXPECT_EQ(FrontEnd.Confirmations.back(), kStopped);
  EXPECT_EQ(FrontEnd.Status, kComplete);
  EXPECT_TRUE(FrontEnd.Boxes.empty());
}

// A stop asked for once programming has ended, before the watching began: the exit pause, or
// the report of the update's outcome. It is kept, and ends the watching as soon as it begins.
TEST_F(ConfirmationTest, AStopWhileTheOutcomeIsReportedEndsTheWatchingAtOnce) {
  std::optional<qnf::TUpdateEngine::Stretch> stretch;
  FrontEnd.OnStatus = [&](std::string_view text) {
    if (text == kComplete) stretch = Engine.RequestStopUnlessCritical();
  };
  const auto start = std::chrono::steady_clock::now();
  UpdateAndWatch({.Name = "stopped while reported",
                  .Cycle = {60s, 1000ms, true, {}},
                  .Wait = 20s,
                  .Outcome = CommandOutcome::NotConfirmed});

  ASSERT_TRUE(stretch.has_value());
  EXPECT_EQ(*stretch, qnf::TUpdateEngine::Stretch::Reporting);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << "the watching ran its wait";
  EXPECT_EQ(Engine.Outcome, CommandOutcome::NotConfirmed);
  ASSERT_FALSE(FrontEnd.Confirmations.empty());
  EXPECT_EQ(FrontEnd.Confirmations.back(), kStopped);
  EXPECT_EQ(FrontEnd.Status, kComplete) << "the update's outcome is shown all the same";
}

TEST_F(ConfirmationTest, AStopInTheExitPauseIsKeptForTheWatching) {
  // The last finish command has been answered; the engine then pauses before the link goes.
  std::optional<qnf::TUpdateEngine::Stretch> stretch;
  std::jthread stopper;
  SimulatorConfig config = TwoMcuApplication();
  int finishes = 0;
  config.OnDatagram = [&](const qnf::sim::TraceEntry& entry) {
    if (entry.Kind != CommandKind::Finish || ++finishes != 2) return;
    stopper = std::jthread([&] {
      std::this_thread::sleep_for(40ms);
      stretch = Engine.RequestStopUnlessCritical();
    });
  };
  config.PowerCycleAfterUpdate = PowerCycle{60s, 1000ms, true, {}};
  StartController(config);
  FrontEnd.FileName = Images.Write("image.QNF", TwoMcuImage());
  Request.ConfirmWait = 20s;
  const auto start = std::chrono::steady_clock::now();
  Update();
  stopper = {};

  ASSERT_TRUE(stretch.has_value());
  EXPECT_EQ(*stretch, qnf::TUpdateEngine::Stretch::Reporting) << "refused as programming";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << "the watching ran its wait";
  ASSERT_FALSE(FrontEnd.Confirmations.empty());
  EXPECT_EQ(FrontEnd.Confirmations.back(), kStopped);
  EXPECT_EQ(FrontEnd.Status, kComplete);
}

// A controller that stays silent after its update: every probe of the watching is bounded by the
// time left, directly and through the dongle alike, and the ending names the time it waited.
struct SilentCase {
  const char* Name;
  bool Dongle;
};
void PrintTo(const SilentCase& c, std::ostream* out) {
  *out << c.Name;
}
class SilentController : public ::testing::WithParamInterface<SilentCase>,
                         public ConfirmationTest {};

TEST_P(SilentController, TheWaitIsHonoured) {
  std::chrono::steady_clock::time_point started;
  FrontEnd.OnConfirmation = [&](std::string_view text) {
    if (text == kTurnOffAndOn) started = std::chrono::steady_clock::now();
  };
  // The smallest update there is, through the dongle or not; silent from its end on.
  SimulatorConfig config = Type8BootLoader();
  config.Dongle = GetParam().Dongle;
  config.PowerCycleAfterUpdate = PowerCycle{0ms, qnf::sim::kOffForEver, false, {}};
  StartController(config);
  FrontEnd.Dongle = [dongle = GetParam().Dongle](int) { return dongle; };
  FrontEnd.FileName = Images.Write("image.QNF", Type8Image());
  Request.ConfirmWait = 1s;
  Update();
  const auto watched = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(Engine.Outcome, CommandOutcome::NotConfirmed);
  EXPECT_GE(watched, 1s);
  EXPECT_LT(watched, 1400ms);
  ASSERT_FALSE(FrontEnd.Confirmations.empty());
  EXPECT_EQ(FrontEnd.Confirmations.back(),
            "Not confirmed: no answer in 1 s. Check its power, press MC Version.");
}

INSTANTIATE_TEST_SUITE_P(Watching, SilentController,
                         ::testing::Values(SilentCase{"directly", false},
                                           SilentCase{"through_the_dongle", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ConfirmationTest, TheRowCountsDownWithoutNewsInTheTrace) {
  UpdateAndWatch({.Name = "counting down",
                  .Cycle = {60s, 1000ms, true, {}},
                  .Wait = 3s,
                  .Outcome = CommandOutcome::NotConfirmed});

  // Said once each as it changed: the boot loader's text, then the ending.
  EXPECT_EQ(FrontEnd.Confirmations,
            (std::vector<std::string>{
                kTurnOffAndOn, kNotCycled,
                "Not confirmed: in its boot loader after 3 s. Cycle power, or update again."}));
  // The row with the time left, second by second, each a text being watched.
  std::vector<std::string> left;
  for (const std::string& row : FrontEnd.TimeLeftRows) {
    const bool watching = row.starts_with(kTurnOffAndOn) || row.starts_with(kNotCycled);
    EXPECT_TRUE(watching && row.ends_with(" left)")) << row;
    const auto open = row.rfind('(');
    if (open == std::string::npos) continue;
    if (left.empty() || left.back() != row.substr(open)) left.push_back(row.substr(open));
  }
  EXPECT_EQ(left, (std::vector<std::string>{"(0:03 left)", "(0:02 left)", "(0:01 left)"}));
  ASSERT_FALSE(FrontEnd.TimeLeftRows.empty());
  EXPECT_TRUE(FrontEnd.TimeLeftRows.back().starts_with(kNotCycled));
  for (std::size_t i = 1; i < FrontEnd.TimeLeftRows.size(); ++i) {
    EXPECT_NE(FrontEnd.TimeLeftRows[i], FrontEnd.TimeLeftRows[i - 1]) << "refreshed for nothing";
  }
}

// Every form of the row with its facts in place, and every ending that confirms nothing says what
// to do next.
TEST(ConfirmationTexts, FillEveryFactAndEveryUnconfirmedEndingSaysWhatNext) {
  const std::vector<std::string> texts = qnf::WidestConfirmationTexts();
  ASSERT_EQ(texts.size(), qnf::kConfirmationForms.size());
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find('{'), std::string::npos) << text;
    if (!text.starts_with("Not confirmed")) continue;
    EXPECT_TRUE(text.find("MC Version") != std::string::npos ||
                text.find("update again") != std::string::npos)
        << text;
  }
  EXPECT_EQ(qnf::SecondsText(999ms), "1 s");
  EXPECT_EQ(qnf::SecondsText(125400ms), "2 min 5 s");
  EXPECT_EQ(qnf::WithTimeLeft("Off.", 61s), "Off. (1:01 left)");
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
