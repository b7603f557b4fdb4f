// The rules every window follows, on a window with no toolkit: the test's thread is the window's
// thread and runs the queue of the engine's calls itself, where a toolkit's loop would.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "simulator/ControllerSimulator.h"
#include "tests/support/Controllers.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WorkingFolder.h"
#include "tests/window-rules/MemoryStore.h"
#include "transport/ComPort.h"
#include "update/UpdateHistory.h"
#include "window/Accessibility.h"
#include "window/WindowFrontEnd.h"

namespace {

using namespace std::chrono;
using namespace qnf::window;
using qnf::controllers::Type8BootLoader;
using qnf::controllers::Type8Image;

// What a person would have seen of the window, recorded; the focus moves on from a control that
// is disabled, as the toolkits move it.
class TRecordingWindow : public TWindowFrontEnd {
 public:
  // The history beside the trace folder, in the test's own folder.
  TRecordingWindow(TSettingsStore& store, const std::filesystem::path& traces)
      : TWindowFrontEnd(store, traces, traces.parent_path() / "history.jsonl"),
        Thread(std::this_thread::get_id()) {}
  ~TRecordingWindow() override { EndCommandForGood(); }

  // Runs the engine's calls until `done`, as the window's loop would; false after `limit`.
  // Waits for the engine without running the window's queue, so that what it queues stays there.
  bool QueuedWithin(CallKind kind, milliseconds limit = seconds(30)) {
    const auto end = steady_clock::now() + limit;
    while (!Calls().HasQueued(kind)) {
      if (steady_clock::now() > end) return false;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
  }

  bool RunUntil(const std::function<bool()>& done, milliseconds limit = seconds(30)) {
    const auto end = steady_clock::now() + limit;
    while (!done()) {
      if (steady_clock::now() > end) return false;
      Calls().RunSlice(milliseconds(10));
      std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
  }

  std::vector<std::string> Boxes;
  std::vector<std::string> Statuses;
  // The row under the status line, as each change left it.
  std::vector<std::string> Confirmations;
  std::vector<std::string> Questions;
  std::vector<std::string> ProgressNames;
  // What a screen reader was told unasked, in order.
  std::vector<std::string> Announced;
  bool AnswerYes = false;
  int Attentions = 0;
  int Closes = 0;
  std::optional<ControlId> Focus;
  std::map<ControlId, bool> Enabled;
  // What the person does while a box is open; the box is closed when it returns.
  std::function<void(const std::string&)> WhileBoxOpen;

 protected:
  bool OnWindowThreadNow() const override { return std::this_thread::get_id() == Thread; }
  void WakeWindowThread() override {}
  void ApplyStatus(const std::string& text) override { Statuses.push_back(text); }
  void ApplyStatusColor(qnf::StatusColor) override {}
  void SetControlEnabled(ControlId control, bool enabled) override {
    Enabled[control] = enabled;
    if (!enabled && Focus == control) Focus = kUsingDongle;
  }
  std::optional<ControlId> FocusedControl() const override { return Focus; }
  void FocusControl(ControlId control) override { Focus = control; }
  void ShowBox(BoxIcon, const std::string&, const std::string& text, const std::string&) override {
    Boxes.push_back(text);
    if (WhileBoxOpen) WhileBoxOpen(text);
  }
  void ApplyProgress(const std::optional<ProgressView>& view) override {
    if (view) ProgressNames.push_back(ProgressName(*view));
  }
  void ApplyBusy(bool) override {}
  void ApplyConfirmation(const std::string& text) override { Confirmations.push_back(text); }
  void Announce(const std::string& text) override { Announced.push_back(text); }
  bool AskYesNo(const std::string&, const std::string& text) override {
    Questions.push_back(text);
    return AnswerYes;
  }
  void AskForAttention() override { ++Attentions; }
  std::optional<std::string> AskForImage(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::string DocumentsFolder() const override { return {}; }
  void SetEditText(ControlId edit, const std::string& text) override {
    if (edit == kPGMFileName) FileNameChanged(text);
  }
  void SetTicked(ControlId, bool) override {}
  std::string ProgramTitle() const override { return "Wifiupdate"; }
  void CloseWindow() override { ++Closes; }

 private:
  std::thread::id Thread;
};

class WindowFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Window = std::make_unique<TRecordingWindow>(Store, Traces.Path() / "traces");
    Window->AddressChanged("127.0.0.1");
  }
  void TearDown() override {
    Window.reset();
    if (Sim) Sim->Stop();
  }

  void StartController(qnf::sim::SimulatorConfig config) {
    config.WakeReply = ".";
    Sim = std::make_unique<qnf::sim::ControllerSimulator>(std::move(config));
    Window->SetControllerPort(Sim->Start());
  }

  std::string WriteImage(const std::vector<std::uint8_t>& bytes) {
    const auto path = Traces.Path() / "fw.QNF";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  MemoryStore Store;
  ScratchFolder Traces;
  std::unique_ptr<TRecordingWindow> Window;
  std::unique_ptr<qnf::sim::ControllerSimulator> Sim;
};

// The program ends while the engine waits for a box that the window has not shown yet: the
// engine must not wait for it, or ending the window would wait for the engine for ever.
TEST_F(WindowFrontEndTest, AWindowEndingWhileTheEngineWaitsForABoxEndsAtOnceWithoutIt) {
  Window->FileNameChanged((Traces.Path() / "missing.QNF").string());
  Window->UpdateClicked();
  const auto asked = steady_clock::now() + seconds(5);
  while (!Window->Calls().HasQueued(CallKind::Box) && steady_clock::now() < asked) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_TRUE(Window->Calls().HasQueued(CallKind::Box));
  std::this_thread::sleep_for(milliseconds(100));

  std::atomic<bool> ended{false};
  std::thread watchdog([&ended] {
    const auto limit = steady_clock::now() + seconds(5);
    while (!ended && steady_clock::now() < limit) std::this_thread::sleep_for(milliseconds(10));
    if (!ended) {
      std::fputs("the window did not end: the engine waits for a box never shown\n", stderr);
      std::_Exit(1);
    }
  });
  const auto start = steady_clock::now();
  std::vector<std::string> boxes;
  {
    const std::unique_ptr<TRecordingWindow> ending = std::move(Window);
    boxes = ending->Boxes;
  }
  const auto took = steady_clock::now() - start;
  ended = true;
  watchdog.join();
  EXPECT_LT(took, seconds(1));
  EXPECT_TRUE(boxes.empty());
}

// A box queued before a stop was taken (a close during detection) says what may no longer be so,
// to nobody waiting for it: it is dropped.
TEST_F(WindowFrontEndTest, ABoxStillQueuedWhenAStopIsTakenIsNeverShown) {
  Window->FileNameChanged((Traces.Path() / "missing.QNF").string());
  Window->UpdateClicked();
  // Were the queue run meanwhile, the box could be shown in the same slice as it came.
  ASSERT_TRUE(Window->QueuedWithin(CallKind::Box));
  Window->Engine().RequestStop();
  ASSERT_TRUE(Window->RunUntil([this] { return !Window->Busy(); }));
  EXPECT_TRUE(Window->Boxes.empty());
}

// The close-refused box opens a loop of its own. An engine's box and the command's end wait for
// it to return, and a close that comes inside it is tried again only then: the window never goes
// from under a box.
TEST_F(WindowFrontEndTest, InsideTheCloseRefusedBoxNothingEndsTheCommandOrTheWindow) {
  auto config = Type8BootLoader();
  config.Faults = {{qnf::sim::CommandKind::Block, 1, qnf::sim::FaultAction::WrongChecksum, 0}};
  StartController(config);
  Window->FileNameChanged(WriteImage(Type8Image()));
  Window->UpdateClicked();
  ASSERT_TRUE(Window->RunUntil([this] {
    return Window->Engine().CurrentStretch() != qnf::TUpdateEngine::Stretch::Interruptible;
  }));
  bool heldBack = false;
  Window->WhileBoxOpen = [&](const std::string& text) {
    if (text != kCloseRefused) return;
    // The engine ends the update meanwhile and asks for its failure box.
    const auto end = steady_clock::now() + seconds(10);
    while (!Window->Calls().HasQueued(CallKind::Box) && steady_clock::now() < end) {
      Window->Calls().RunSlice(milliseconds(10));
      std::this_thread::sleep_for(milliseconds(5));
    }
    heldBack = Window->Calls().RunSlice(milliseconds(10)) == TCallQueue::SliceEnd::HeldBack;
    EXPECT_FALSE(Window->CloseRequested()) << "not from inside a box";
    EXPECT_TRUE(Window->Busy());
  };
  EXPECT_FALSE(Window->CloseRequested());
  Window->WhileBoxOpen = nullptr;
  EXPECT_TRUE(heldBack) << "the engine's box waited for the close-refused box";
  EXPECT_EQ(Window->Closes, 0);

  ASSERT_TRUE(Window->RunUntil([this] { return Window->Closes > 0; }));
  const std::vector<std::string> boxes{
      std::string(kCloseRefused),
      "Firmware update failed. Cycle power to motor controller and try again!"};
  EXPECT_EQ(Window->Boxes, boxes) << "the outcome first, then the window closes";
  EXPECT_FALSE(Window->Busy());
}

// Disabling the controls moves the focus on; once the command has ended it comes back to the
// control that started it, unless the person has put it elsewhere meanwhile.
TEST_F(WindowFrontEndTest, TheFocusReturnsToTheControlThatStartedTheCommand) {
  StartController(qnf::controllers::Application("010340"));
  struct Case {
    const char* name;
    std::optional<ControlId> movedTo;
    ControlId after;
  };
  const Case cases[] = {{"left alone", std::nullopt, kVersion},
                        {"moved to the address box", kIPAddress, kIPAddress}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window->Focus = kVersion;
    Window->VersionClicked();
    EXPECT_EQ(Window->Focus, kUsingDongle);
    if (c.movedTo) Window->Focus = c.movedTo;
    ASSERT_TRUE(Window->RunUntil([this] { return !Window->Busy(); }));
    EXPECT_EQ(Window->Focus, c.after);
    EXPECT_TRUE(Window->Enabled.at(kVersion));
  }
}

// After an update the window watches the controller's power cycle with its controls given back:
// the person is called to the controller, and again once it is back with its new version.
class WatchingTest : public WindowFrontEndTest {
 protected:
  void UpdateACycledController(qnf::sim::PowerCycle cycle) {
    qnf::sim::SimulatorConfig config = qnf::controllers::TwoMcuApplication();
    // Its boot loaders name the model the image is for, should it be updated again.
    config.ModelByte = 0x04;
    config.PowerCycleAfterUpdate = cycle;
    StartController(config);
    Window->FileNameChanged(WriteImage(qnf::controllers::TwoMcuImage()));
    Window->UpdateClicked();
    ASSERT_TRUE(Window->RunUntil([this] { return Window->Watching(); }));
  }
};

TEST_F(WatchingTest, AConfirmedUpdateGivesTheControlsBackAndCallsThePersonTwice) {
  UpdateACycledController({milliseconds(300), milliseconds(1000), true, {}});
  EXPECT_TRUE(Window->Busy());
  EXPECT_TRUE(Window->Enabled.at(kVersion)) << "the buttons are the person's while it watches";
  EXPECT_TRUE(Window->Enabled.at(kPGMLoad));
  EXPECT_EQ(Window->Attentions, 1) << "called to turn the power off and on";

  ASSERT_TRUE(Window->RunUntil([this] { return !Window->Busy(); }));
  ASSERT_FALSE(Window->Confirmations.empty());
  EXPECT_EQ(Window->Confirmations.front(), "") << "a command starts with the row cleared";
  EXPECT_EQ(Window->Confirmations.back(), "Now running 1.4.04 (was 1.3.04).");
  // While it watched, the row showed the time left.
  EXPECT_NE(std::ranges::find(Window->Confirmations,
                              "Turn the controller off, then on: its new firmware starts then. "
                              "(2:00 left)"),
            Window->Confirmations.end())
      << ::testing::PrintToString(Window->Confirmations);
  EXPECT_EQ(Window->Statuses.back(), "Update Complete. Turn off power.");
  EXPECT_EQ(Window->Attentions, 2);
  EXPECT_TRUE(Window->Boxes.empty());
  EXPECT_EQ(Window->Engine().Outcome, qnf::CommandOutcome::Confirmed);
  ASSERT_FALSE(Window->ProgressNames.empty());
  EXPECT_EQ(Window->ProgressNames.front(), "Firmware update, MCU 1 of 2");
  EXPECT_EQ(Window->ProgressNames.back(), "Firmware update, MCU 2 of 2");
  // A screen reader hears each new text once, the row's news but not its ticking time left.
  EXPECT_EQ(
      Window->Announced,
      (std::vector<std::string>{"Trying to connect to a motor controller ...", "Wait...",
                                "33% of MCU 1", "67% of MCU 1", "100% of MCU 1", "33% of MCU 2",
                                "67% of MCU 2", "100% of MCU 2", "Update Complete. Turn off power.",
                                "Turn the controller off, then on: its new firmware starts then.",
                                "Now running 1.4.04 (was 1.3.04)."}));
}

TEST_F(WatchingTest, AClickEndsTheWatchingAndThenDoesWhatItSays) {
  // Never back within the test: only the click ends the watching.
  UpdateACycledController({milliseconds(0), qnf::sim::kOffForEver, true, {}});
  const auto clicked = steady_clock::now();
  Window->VersionClicked();
  ASSERT_TRUE(Window->RunUntil([this] { return !Window->Watching(); }, seconds(5)));
  EXPECT_LT(steady_clock::now() - clicked, seconds(2)) << "the watching ends at its next wait";
  const std::vector<std::string> lastTwo{
      "Not confirmed: the watching was stopped. Press MC Version to check.", ""};
  ASSERT_GE(Window->Confirmations.size(), 2u);
  EXPECT_EQ(std::vector(Window->Confirmations.end() - 2, Window->Confirmations.end()), lastTwo)
      << "the watching's end, then the row cleared for the version query";
  EXPECT_TRUE(Window->Busy()) << "the version query runs at once";
  ASSERT_TRUE(Window->RunUntil([this] { return !Window->Busy(); }));
  EXPECT_EQ(Window->Engine().Outcome, qnf::CommandOutcome::CannotConnect)
      << "the version query asked the controller, which is still off";
  EXPECT_EQ(Window->Attentions, 1) << "no call for what the person ended";
}

// Update clicked while the watching runs asks first: No lets the watching go on untouched, Yes
// ends it and programs the controller again.
TEST_F(WatchingTest, UpdateWhileWatchingAsksBeforeProgrammingAgain) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    // Never power-cycled: it waits in its boot loader, ready for another update.
    UpdateACycledController({seconds(60), milliseconds(1000), true, {}});
    const std::size_t entries = Sim->Trace().size();
    Window->Questions.clear();
    Window->AnswerYes = yes;
    Window->UpdateClicked();
    ASSERT_EQ(Window->Questions.size(), 1u);
    EXPECT_NE(Window->Questions.front().find("not been confirmed"), std::string::npos);
    if (!yes) {
      Window->RunUntil([] { return false; }, milliseconds(1500));
      EXPECT_TRUE(Window->Watching()) << "No keeps the watching going";
      EXPECT_EQ(std::ranges::count(Sim->Trace(), qnf::sim::CommandKind::Select,
                                   &qnf::sim::TraceEntry::Kind),
                2)
          << "nothing programmed again";
      Window->VersionClicked();
      ASSERT_TRUE(Window->RunUntil([this] { return !Window->Busy(); }, seconds(10)));
      continue;
    }
    // The watching ends, then the update programs again.
    ASSERT_TRUE(Window->RunUntil(
        [this, entries] {
          const auto trace = Sim->Trace();
          return std::any_of(trace.begin() + static_cast<std::ptrdiff_t>(entries), trace.end(),
                             [](const auto& e) { return e.Kind == qnf::sim::CommandKind::Select; });
        },
        seconds(10)))
        << ::testing::PrintToString(Window->Boxes) << ::testing::PrintToString(Window->Statuses)
        << ::testing::PrintToString(Window->Confirmations);
  }
}

TEST_F(WatchingTest, ACloseEndsTheWatchingAndClosesTheWindow) {
  UpdateACycledController({milliseconds(0), qnf::sim::kOffForEver, true, {}});
  EXPECT_FALSE(Window->CloseRequested()) << "closed once the watching has ended";
  ASSERT_TRUE(Window->RunUntil([this] { return Window->Closes > 0; }, seconds(5)));
  EXPECT_TRUE(Window->Boxes.empty()) << "the close-refused box is for programming only";
  EXPECT_EQ(Window->Engine().Outcome, qnf::CommandOutcome::NotConfirmed);
}

// An update that reached the controller leaves its record in the history, with the window's trace
// of it; a version query and an update refused before detection leave none.
TEST_F(WindowFrontEndTest, AnUpdateThatReachedTheControllerIsRecordedWithItsTrace) {
  const std::filesystem::path history = Traces.Path() / "history.jsonl";
  StartController(Type8BootLoader());
  const auto run = [this](void (TWindowFrontEnd::*click)()) {
    (Window.get()->*click)();
    return Window->RunUntil([this] { return !Window->Busy(); });
  };
  // Recorded as the update ended: no watching of a power cycle after it.
  Store.Write(kConfirmSecondsKey, "0");
  Window->FileNameChanged((Traces.Path() / "missing.QNF").string());
  ASSERT_TRUE(run(&TWindowFrontEnd::UpdateClicked));
  ASSERT_TRUE(run(&TWindowFrontEnd::VersionClicked));
  EXPECT_FALSE(std::filesystem::exists(history));

  const std::string image = WriteImage(Type8Image());
  {
    // Named relatively, from the folder the window started in: recorded by its whole name; the
    // address, pasted with a line break, without it.
    const WorkingFolder startedIn(Traces.Path());
    Window->FileNameChanged("fw.QNF");
    Window->AddressChanged(" 127.0.0.1\r\n");
    ASSERT_TRUE(run(&TWindowFrontEnd::UpdateClicked));
  }
  const qnf::HistoryReading reading = qnf::ReadUpdateHistory(history);
  ASSERT_EQ(reading.Records.size(), 1u);
  EXPECT_TRUE(reading.Warnings.empty());
  const qnf::UpdateRecord& record = reading.Records.front();
  EXPECT_EQ(record.Outcome, "complete");
  EXPECT_EQ(record.Address, "127.0.0.1");
  EXPECT_EQ(record.Model, "0x0B");
  EXPECT_EQ(record.Image, image);
  EXPECT_EQ(record.ImageSha256, "57569ef534f152351077cbedf5cee6652719926959d2ef104f745e7d0e082d9e");
  EXPECT_EQ(record.Label, std::nullopt);
  ASSERT_TRUE(record.Trace);
  EXPECT_EQ(*record.Trace, Window->LastTracePath().string());

  std::ifstream in(Window->LastTracePath(), std::ios::binary);
  const std::string trace{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(trace.find(" ms  image \"" + image + "\", "), std::string::npos) << trace;
  EXPECT_NE(trace.find(" ms  image sha256 " + *record.ImageSha256 + "\n"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find(" ms  history recorded in \"" + history.string() + "\"\n"),
            std::string::npos)
      << trace;
}

}  // namespace
