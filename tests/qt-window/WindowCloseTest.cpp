/*
 * Closes the window while a command runs and checks what gives way. During detection the command
 * is cut short and the window closes after it; during programming the close is refused and the
 * update runs to its end. The simulator's faults hold the command at the wanted stage, and its
 * trace tells what was sent. In both cases close() returns false at first, so the message boxes
 * and the window's visibility tell a deferred close from a refused one.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <thread>

#include "qt-window/support/ControllerFixture.h"
#include "support/ImageFiles.h"

namespace {

using namespace std::chrono;
using qnf::sim::CommandKind;
using qnf::sim::Fault;
using qnf::sim::FaultAction;

constexpr auto kCloseRefused =
    "A firmware update is running. Closing now could leave the motor controller without working "
    "firmware. The window can be closed once the update has ended.";

// The one-MCU type-1 profile of controller code 0x1A.
constexpr std::size_t kFileLength = 0x5000;
constexpr std::size_t kStart = 0x200;
constexpr std::size_t kIdAddress = 2;

class WindowCloseTest : public ControllerFixture {
 protected:
  // The start offset is the kStart the images are built with, so an image's data begins where the
  // simulated loader expects it.
  qnf::sim::SimulatorConfig Type1Controller() {
    auto config = QuickController();
    config.LoaderType = 1;
    config.StartOffset = kStart;
    config.FlashSize = 0x4000;
    config.VersionReply = qnf::sim::VersionReplyFor("01031A");
    return config;
  }

  // Lets the window run for a while, as the user would see it.
  static void RunWindowFor(milliseconds time) {
    // Sleeps until an event arrives and looks at the time only between events, so the wait lasts
    // at least `time` and may run somewhat over.
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < time.count()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }

  ImageFiles Images;
};

TEST_F(WindowCloseTest, ACloseDuringDetectionEndsTheCommandAndThenTheWindow) {
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "update" : "version");
    auto config = Type1Controller();
    config.WakeReply.clear();  // the second wake-up and its pauses follow
    // With no wake reply and these two commands unanswered, neither button's command can get past
    // detection, so the close is bound to arrive during it.
    config.Faults = {{CommandKind::Version, 0, FaultAction::NoReply, 0},
                     {CommandKind::Identify, 0, FaultAction::NoReply, 0}};
    StartController(config);
    const auto image = MostlyErasedImage(kFileLength, kStart, 16, kIdAddress, 0x02);
    Window->ePGMFileName->setText(QString::fromStdString(Images.Write("close.QNF", image)));
    Window->show();

    (update ? Window->btPGMLoad : Window->btVersion)->click();
    RunWindowFor(milliseconds(400));
    ASSERT_TRUE(Window->Busy());
    const auto asked = steady_clock::now();
    EXPECT_FALSE(Window->close()) << "the command ends first";
    ASSERT_TRUE(WaitUntilIdle(*Window, seconds(5)));
    const auto took = duration_cast<milliseconds>(steady_clock::now() - asked).count();

    // Detection with no answers takes several seconds; a loaded machine may add some to a stop.
    EXPECT_LT(took, 2000) << "the command ended at its next wait, not after detection";
    EXPECT_FALSE(Window->isVisible()) << "then the window closed";
    EXPECT_TRUE(Boxes.boxes().empty()) << Boxes.texts().join(" | ").toStdString();
    EXPECT_FALSE(Window->Engine.PortOpen());
    EXPECT_EQ(Images.OpenInFolder(), 0);
    const auto heard = Sim->Trace().size();
    // The count must stay still through this pause: a command still alive on its own thread would
    // add to the trace.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(Sim->Trace().size(), heard) << "nothing is sent after the command ended";
    for (const auto& entry : Sim->Trace()) {
      EXPECT_TRUE(entry.Kind == CommandKind::WakeUU || entry.Kind == CommandKind::WakeByte)
          << "detection was cut in its wake-up";
    }
    Sim->Stop();
  }
}

TEST_F(WindowCloseTest, ACloseDuringProgrammingIsRefusedAndTheUpdateGoesOn) {
  auto config = Type1Controller();
  config.Faults = {{CommandKind::Block, 2, FaultAction::Delay, 300}};
  StartController(config);
  // 5 * 16 bytes make five 16-byte blocks, so blocks are still left to program when the first
  // progress text arrives.
  const auto image = MostlyErasedImage(kFileLength, kStart, 5 * 16, kIdAddress, 0x02);
  Window->ePGMFileName->setText(QString::fromStdString(Images.Write("busy.QNF", image)));
  int closesTried = 0;
  bool closed = true;
  QObject::connect(Window.get(), &TfUpdate::StatusChanged, [&](const QString& text) {
    // Counted before close() is called, so that a status text arriving while the refusal box is
    // open does not try a second close.
    if (closesTried == 0 && text.endsWith(" of MCU 1")) {
      ++closesTried;
      closed = Window->close();
    }
  });
  ASSERT_TRUE(Click(Window->btPGMLoad));

  EXPECT_EQ(closesTried, 1);
  EXPECT_FALSE(closed);
  ASSERT_EQ(Boxes.boxes().size(), 1u);
  EXPECT_EQ(Boxes.boxes()[0].title, "Error");
  EXPECT_EQ(Boxes.boxes()[0].icon, QMessageBox::Warning);
  EXPECT_EQ(Boxes.boxes()[0].text, kCloseRefused);
  EXPECT_EQ(Status(), "Update Complete. Turn off power.");
  EXPECT_EQ(Window->StatusColor(), clLime);
  EXPECT_EQ(Sim->Mcu(1).Finishes, 1u);
  EXPECT_TRUE(Window->isVisible()) << "the outcome stays in view";
  EXPECT_TRUE(Window->close()) << "once the update has ended, the window closes";
}

}  // namespace
