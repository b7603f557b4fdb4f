// "&Update" through the window against the simulator on loopback: the status line, the progress
// bar and the controls as the person sees them through a whole update (the engine's profiles and
// its traffic are tested on the engine, in tests/engine).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <vector>

#include "qt-window/support/ControllerFixture.h"
#include "support/ImageFiles.h"

namespace {

using qnf::sim::ControllerMode;

// Two MCUs waiting in their boot loaders (raw code 0x00), type 1: a 0x5000-byte image programmed
// from 0x200 below 0x4000, model byte at offset 2, 16-byte blocks.
constexpr std::size_t kFileLength = 0x5000;
constexpr std::size_t kFlashLength = 0x4000;
constexpr std::size_t kStart = 0x200;
constexpr std::size_t kIdAddress = 0x2;

class UpdateTest : public ControllerFixture {
 protected:
  void SetUp() override {
    ControllerFixture::SetUp();
    QObject::connect(Window.get(), &TfUpdate::StatusChanged,
                     [this](const QString& text) { Statuses << text; });
  }

  // Model 0x00 waiting in its two type-1 boot loaders.
  static qnf::sim::SimulatorConfig TwoMcuBootLoader() {
    auto config = QuickController();
    config.Mode = ControllerMode::BootLoader;
    config.ModelByte = 0x00;
    config.McuCount = 2;
    config.LoaderType = 1;
    config.StartOffset = kStart;
    config.FlashSize = kFlashLength;
    return config;
  }

  QStringList Statuses;
  ImageFiles Images;
};

// Lets the window run until `done`, or `limit` has passed; whether it was done.
template <class Done>
bool RunWindowUntil(Done done, std::chrono::milliseconds limit) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < limit.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

// Update clicked while the last update's power cycle is watched asks first, in a real box: No
// (the default) lets the watching go on, Yes programs the controller again.
TEST_F(UpdateTest, UpdateWhileTheWatchingRunsAsksFirst) {
  using namespace std::chrono_literals;
  QtSettingsStore().Write(qnf::window::kConfirmSecondsKey, "60");
  auto config = TwoMcuBootLoader();
  // Never power-cycled: it waits in its boot loaders.
  config.PowerCycleAfterUpdate = qnf::sim::PowerCycle{60s, 1000ms, true, {}};
  StartController(config);
  auto image = MostlyErasedImage(kFileLength, kStart, 128, kIdAddress, 0x00);
  image[kStart + 127] = 0x00;
  Window->ePGMFileName->setText(QString::fromStdString(Images.Write("two.QNF", image)));
  Window->btPGMLoad->click();
  ASSERT_TRUE(RunWindowUntil([this] { return Window->Watching(); }, 30s));
  const auto selects = CountOf(qnf::sim::CommandKind::Select);

  Boxes.answer = [](const CapturedBox&) { return QMessageBox::No; };
  Window->btPGMLoad->click();
  ASSERT_TRUE(RunWindowUntil([this] { return !Boxes.boxes().empty(); }, 5s));
  const CapturedBox& box = Boxes.boxes().front();
  EXPECT_EQ(box.icon, QMessageBox::Question);
  EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.defaultButton, QMessageBox::No);
  EXPECT_TRUE(box.text.contains("has not been confirmed yet")) << box.text.toStdString();
  EXPECT_TRUE(box.text.contains("Update it again")) << box.text.toStdString();
  RunWindowUntil([] { return false; }, 1500ms);
  EXPECT_TRUE(Window->Watching()) << "No keeps the watching going";
  EXPECT_EQ(CountOf(qnf::sim::CommandKind::Select), selects) << "nothing programmed again";

  Boxes.answer = [](const CapturedBox&) { return QMessageBox::Yes; };
  Window->btPGMLoad->click();
  EXPECT_TRUE(
      RunWindowUntil([&] { return CountOf(qnf::sim::CommandKind::Select) >= 2 * selects; }, 30s))
      << "Yes programs it again";
  EXPECT_EQ(Boxes.boxes().size(), 2u);
  // The second update's watching, ended by a click on MC Version.
  ASSERT_TRUE(RunWindowUntil([this] { return Window->Watching(); }, 30s));
  Boxes.answer = nullptr;
  ASSERT_TRUE(Click(Window->btVersion));
}

TEST_F(UpdateTest, TwoMcusShowOneProgressBarAndLeaveTheWindowIdle) {
  auto config = TwoMcuBootLoader();
  StartController(config);
  // 128 bytes from the start: eight type-1 blocks per MCU.
  auto image = MostlyErasedImage(kFileLength, kStart, 128, kIdAddress, 0x00);
  image[kStart + 127] = 0x00;
  // Every figure the bar shows, in percent of the whole update, with the name a screen reader
  // gives it then, and whether it is in view at each progress text.
  std::vector<int> bar;
  QStringList names;
  QObject::connect(Window->pbProgress, &QProgressBar::valueChanged, [&](int value) {
    EXPECT_EQ(Window->pbProgress->maximum(), 100);
    bar.push_back(value);
    const QString name = Window->pbProgress->accessibleName();
    if (names.isEmpty() || names.back() != name) names << name;
  });
  int barHidden = 0;
  QObject::connect(Window.get(), &TfUpdate::StatusChanged, [&](const QString& text) {
    if (text.contains(" of MCU ") && !Window->pbProgress->isVisible()) ++barHidden;
  });
  Window->ePGMFileName->setText(QString::fromStdString(Images.Write("two.QNF", image)));
  ASSERT_TRUE(Click(Window->btPGMLoad));

  EXPECT_TRUE(Boxes.boxes().empty()) << Boxes.texts().join("|").toStdString();
  ASSERT_EQ(Status(), "Update Complete. Turn off power.");
  EXPECT_EQ(Window->StatusColor(), clLime);
  EXPECT_FALSE(Window->pbProgress->isVisible()) << "hidden once no update runs";
  for (int mcu = 1; mcu <= 2; ++mcu) {
    const auto flash = Sim->Flash(mcu);
    EXPECT_TRUE(
        std::equal(image.begin() + kStart, image.begin() + kStart + 128, flash.begin() + kStart))
        << "MCU " << mcu;
    EXPECT_EQ(Sim->Mcu(mcu).Finishes, 1u);
  }

  // Every progress text the engine gave reaches the status line, in order.
  QStringList progress;
  for (const QString& s : Statuses) {
    if (s.contains(" of MCU ")) progress << s;
  }
  QStringList expectedProgress;
  for (int mcu : {1, 2}) {
    for (int p : {12, 25, 38, 50, 62, 75, 88, 100}) {
      expectedProgress << QString("%1% of MCU %2").arg(p).arg(mcu);
    }
  }
  EXPECT_EQ(progress, expectedProgress);

  // One bar for both MCUs: from 0 to 100 once, never backwards, a figure for every block, the
  // percent its text shows (a half to the even figure).
  const std::vector<int> expectedBar{0,  6,  12, 19, 25, 31, 38, 44, 50,
                                     56, 62, 69, 75, 81, 88, 94, 100};
  EXPECT_EQ(bar, expectedBar);
  // Named after the MCU it measures, each in turn.
  EXPECT_EQ(names.join('|').toStdString(),
            "Firmware update, MCU 1 of 2|Firmware update, MCU 2 of 2");
  EXPECT_EQ(barHidden, 0);

  EXPECT_FALSE(Window->Engine.PortOpen());
  EXPECT_EQ(Images.OpenInFolder(), 0) << "the image file is closed";
  EXPECT_TRUE(Window->btVersion->isEnabled());
  EXPECT_TRUE(Window->btSelectPGMFile->isEnabled());
  EXPECT_TRUE(Window->ePGMFileName->isEnabled());
  EXPECT_TRUE(Window->btPGMLoad->isEnabled());
  EXPECT_FALSE(Window->Busy());
}

}  // namespace
