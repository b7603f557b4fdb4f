// The computer kept awake during an update: logind's sleep lock, asked of a stand-in on a private
// bus, held from the first entry command to the end of the update command, the watching of the
// power cycle included, and let go on every way out; without a bus the update goes on, and the
// trace says why there was no lock.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/engine/EngineFixture.h"
#include "tests/support/LogindStandIn.h"
#include "tests/support/ScratchFolder.h"
#include "trace/PortTrace.h"

namespace {

using namespace engine_test;
using namespace std::chrono;
using qnf::CommandOutcome;
using qnf::TControllerSession;
using qnf::sim::CommandKind;
using qnf::sim::FaultAction;
using qnf::sim::SimulatorConfig;
using qnf::test::Inhibitor;
using qnf::test::LogindStandIn;

constexpr auto kHeld = "keep awake: held, the computer does not go to sleep until the update ends";
constexpr auto kReleased = "keep awake: released";

// An update of a one-MCU controller waiting in its boot loader (four blocks: 25, 50, 75, 100%),
// traced.
class KeepAwakeUpdate : public EngineTest {
 protected:
  using EngineTest::StartController;
  void StartController() { StartController(Type8BootLoader()); }

  // The update, its trace written out.
  void Update() {
    FrontEnd.FileName = Images.Write("fw.QNF", Type8Image());
    TPortTrace trace(Wire);
    Engine.TraceInto(&trace);
    EngineTest::Update();
    Engine.TraceInto(nullptr);
    trace.Finish();
  }

  // Where a line holding `text` starts in the trace; npos when none does.
  std::size_t TraceAt(std::string_view text) const { return Wire.str().find(text); }
  std::size_t TraceCount(std::string_view text) const {
    std::size_t count = 0;
    const std::string trace = Wire.str();
    for (auto at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) {
      ++count;
    }
    return count;
  }
  // The trace holds the lock taken once, before the first entry command, and let go once, after
  // `lastBefore`.
  void ExpectHeldFromEntryTo(std::string_view lastBefore) const {
    const std::string trace = Wire.str();
    EXPECT_EQ(TraceCount(kHeld), 1u) << trace;
    EXPECT_EQ(TraceCount(kReleased), 1u) << trace;
    EXPECT_LT(TraceAt("status \"Wait...\""), TraceAt(kHeld)) << trace;
    EXPECT_LT(TraceAt(kHeld), TraceAt("entry MCU 1")) << trace;
    ASSERT_NE(TraceAt(lastBefore), std::string::npos) << trace;
    EXPECT_LT(trace.rfind(lastBefore), TraceAt(kReleased)) << trace;
  }

  ImageFiles Images;
  std::ostringstream Wire;
};

// The same against the logind stand-in, which the test's process takes for its system bus.
class KeepAwakeWithLogind : public KeepAwakeUpdate {
 protected:
  void SetUp() override {
    if (const std::string missing = LogindStandIn::Missing(); !missing.empty()) {
      GTEST_SKIP() << "No logind stand-in: " << missing;
    }
    Logind.emplace();
  }
  void TearDown() override {
    EngineTest::TearDown();
    Logind.reset();
  }

  // The locks held at this moment, checked to be the update's alone.
  std::size_t LocksNow() const {
    const std::vector<Inhibitor> locks = Logind->Inhibitors();
    for (const Inhibitor& lock : locks) {
      EXPECT_EQ(lock.What, "sleep");
      EXPECT_EQ(lock.Who, "WiFiUpdate");
      EXPECT_EQ(lock.Mode, "block");
    }
    return locks.size();
  }
  void ExpectLetGo() const {
    EXPECT_TRUE(Logind->WaitForInhibitors(0)) << "a lock outlived the update";
  }

  std::optional<LogindStandIn> Logind;
};

TEST_F(KeepAwakeWithLogind, HeldFromTheFirstEntryCommandToTheEndOfACompleteUpdate) {
  StartController();
  std::optional<std::size_t> beforeEntry, programming;
  std::optional<TControllerSession::Stretch> stopAnswer;
  FrontEnd.OnStatus = [&](std::string_view text) {
    if (text == "Wait...") beforeEntry = LocksNow();
    if (text == "50% of MCU 1") {
      programming = LocksNow();
      // A stop is refused while programming: the update, and its lock, go on to the end.
      stopAnswer = Engine.RequestStopUnlessCritical();
    }
  };

  Update();

  EXPECT_EQ(Engine.Outcome, CommandOutcome::Complete);
  EXPECT_EQ(FrontEnd.Status, "Update Complete. Turn off power.");
  EXPECT_EQ(beforeEntry, 0u) << "nothing held before the first entry command";
  EXPECT_EQ(programming, 1u) << "the lock held while programming";
  EXPECT_EQ(stopAnswer, TControllerSession::Stretch::Programming);
  ExpectLetGo();
  ExpectHeldFromEntryTo("status \"Update Complete. Turn off power.\"");
}

TEST_F(KeepAwakeWithLogind, HeldThroughTheWatchingOfThePowerCycleUntilAStopEndsIt) {
  StartController();
  Request.ConfirmWait = seconds(60);
  std::optional<std::size_t> watching;
  FrontEnd.OnConfirmation = [&](std::string_view text) {
    // The simulator stays in its boot loader after the update: the watching waits for a power
    // cycle that does not come, until the person stops it.
    if (!text.starts_with("Not power-cycled yet")) return;
    watching = LocksNow();
    Engine.RequestStop();
  };
  const auto start = steady_clock::now();

  Update();

  EXPECT_LT(steady_clock::now() - start, seconds(30)) << "the stop ended the watching";
  EXPECT_EQ(Engine.Outcome, CommandOutcome::NotConfirmed);
  EXPECT_EQ(watching, 1u) << "the lock held while watching the power cycle";
  ExpectLetGo();
  ExpectHeldFromEntryTo("watching the power cycle");
}

TEST_F(KeepAwakeWithLogind, LetGoAfterAChecksumFailure) {
  SimulatorConfig config = Type8BootLoader();
  config.Faults = {{CommandKind::Block, 2, FaultAction::WrongChecksum, 0}};
  StartController(config);
  std::optional<std::size_t> boxOpen;
  FrontEnd.OnBox = [&](const RecordingFrontEnd::Box&) { boxOpen = LocksNow(); };

  Update();

  EXPECT_EQ(Engine.Outcome, CommandOutcome::UpdateFailed);
  ASSERT_EQ(FrontEnd.Boxes.size(), 1u);
  EXPECT_EQ(FrontEnd.Boxes[0].Status, "Checksum error.");
  // The update command has not ended while its outcome's box is open.
  EXPECT_EQ(boxOpen, 1u);
  ExpectLetGo();
  ExpectHeldFromEntryTo("box \"Firmware update failed.");
}

TEST_F(KeepAwakeWithLogind, LetGoAfterASocketErrorEndsTheUpdate) {
  StartController();
  std::optional<std::size_t> programming;
  FrontEnd.OnStatus = [&](std::string_view text) {
    if (text != "25% of MCU 1") return;
    programming = LocksNow();
    // The socket goes from under the engine: the next block's send fails.
    Engine.UDPPort.Close();
  };

  Update();

  EXPECT_EQ(Engine.Outcome, CommandOutcome::SystemError);
  EXPECT_EQ(programming, 1u);
  ASSERT_EQ(FrontEnd.Boxes.size(), 1u);
  EXPECT_TRUE(FrontEnd.Boxes[0].Event.starts_with("standard:")) << FrontEnd.Boxes[0].Event;
  ExpectLetGo();
  ExpectHeldFromEntryTo("status \"25% of MCU 1\"");
}

TEST_F(KeepAwakeWithLogind, NothingTakenWhenAStopComesBeforeTheEntryCommand) {
  StartController();
  // The last moment a stop is taken: the checks are done, programming has not begun.
  FrontEnd.OnDisable = [&] { Engine.RequestStop(); };

  Update();

  EXPECT_EQ(Engine.Outcome, CommandOutcome::Stopped);
  EXPECT_EQ(CountOf(CommandKind::Entry), 0u);
  EXPECT_EQ(TraceAt("keep awake"), std::string::npos) << Wire.str();
  EXPECT_EQ(LocksNow(), 0u);
}

TEST_F(KeepAwakeUpdate, WithoutASystemBusTheUpdateGoesOnAndTheTraceSaysWhy) {
  ScratchFolder folder;
  const qnf::test::SystemBusAddress nowhere("unix:path=" + (folder.Path() / "no-bus").string());
  StartController();

  Update();

  EXPECT_EQ(Engine.Outcome, CommandOutcome::Complete);
  EXPECT_EQ(FrontEnd.Status, "Update Complete. Turn off power.");
  EXPECT_EQ(TraceCount("keep awake: none, the computer may sleep during the update (no system "
                       "bus: No such file or directory)"),
            1u)
      << Wire.str();
  EXPECT_EQ(TraceAt(kHeld), std::string::npos);
  EXPECT_EQ(TraceAt(kReleased), std::string::npos) << "nothing held, nothing let go";
  EXPECT_LT(TraceAt("keep awake: none"), TraceAt("entry MCU 1"));
}

}  // namespace
