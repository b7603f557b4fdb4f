#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <system_error>

#include "PrivateNetwork.h"
#include "qt-window/support/ControllerFixture.h"
#include "support/ImageFiles.h"
#include "support/PrivateUserFolders.h"

// Loopback taken away in the middle of programming, in this process's own network namespace.
// Every test runs alone in a process of its own (CTest runs each separately), so nothing else
// loses its loopback.

namespace {

std::string WhyNoPrivateNetwork = "main() did not run";

using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;

constexpr auto kFailed = "Firmware update failed. Cycle power to motor controller and try again!";
constexpr auto kComplete = "Update Complete. Turn off power.";

// Controller code 0xC5 waiting in its boot loader, type 6: 512-byte blocks from 0x10000, which
// cross the dongle in eight 128-character pieces, 200 ms apart. The pause between two pieces of
// one block is a known moment inside the block phase, with the tool about to send again.
constexpr std::uint8_t kRawCode = 0xC5;
constexpr std::uint8_t kImageByte = 0xC0;
constexpr std::size_t kFileLength = 0x80000;
constexpr std::size_t kStart = 0x10000;
constexpr std::size_t kIdAddress = 0x7FFC;
constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kPiecesPerBlock = 2 * kBlockSize / 128;
constexpr std::size_t kBlocks = 2;
// Loopback goes when the first piece of the second block arrives.
constexpr std::size_t kLossAtPiece = kPiecesPerBlock + 1;

struct LossCase {
  const char* name;
  void (*takeAway)();
  void (*restore)();
  bool sendFails;  // else the datagrams vanish and the block's reply never comes
};

// With the link down, Linux still takes datagrams to 127.0.0.1 and drops them without an error;
// with the address gone there is no route, and the send itself fails.
const LossCase kCases[] = {
    {.name = "LinkDown",
     .takeAway = [] { SetLoopbackUp(false); },
     .restore = [] { SetLoopbackUp(true); },
     .sendFails = false},
    {.name = "AddressRemoved",
     .takeAway = [] { SetLoopbackAddress(false); },
     .restore = [] { SetLoopbackAddress(true); },
     .sendFails = true},
};

// Test names and failures show the case by its name.
void PrintTo(const LossCase& c, std::ostream* out) {
  *out << c.name;
}

std::string SystemText(int error) {
  return std::system_error(error, std::system_category()).what();
}

class LoopbackLossTest : public ControllerFixture, public ::testing::WithParamInterface<LossCase> {
 protected:
  void SetUp() override {
    if (!WhyNoPrivateNetwork.empty()) GTEST_SKIP() << WhyNoPrivateNetwork;
    ControllerFixture::SetUp();
    QObject::connect(Window.get(), &TfUpdate::StatusChanged,
                     [this](const QString& text) { Statuses << text; });
  }

  void TearDown() override {
    // Whatever happened, leave the namespace usable for the fixture's clean-up.
    if (LinkTaken && GetParam().restore) GetParam().restore();
    ControllerFixture::TearDown();
  }

  qnf::sim::SimulatorConfig Controller() {
    auto config = QuickController();
    config.Mode = ControllerMode::BootLoader;
    config.ModelByte = kRawCode;
    config.LoaderType = 6;
    config.StartOffset = kStart;
    config.FlashSize = kFileLength;
    config.Dongle = true;
    // On the simulator's thread, before it answers: a piece gets no answer anyway.
    config.OnDatagram = [this](const qnf::sim::TraceEntry& entry) {
      if (entry.Kind != CommandKind::Block || ++Pieces != kLossAtPiece) return;
      GetParam().takeAway();
      LinkTaken = true;
    };
    return config;
  }

  std::vector<std::uint8_t> ExpectedFlash(const std::vector<std::uint8_t>& image) const {
    std::vector<std::uint8_t> flash(kFileLength, 0xFF);
    const auto end = kStart + kBlocks * kBlockSize;
    std::copy(image.begin() + kStart, image.begin() + end, flash.begin() + kStart);
    return flash;
  }

  QStringList Statuses;
  std::atomic<std::size_t> Pieces{0};  // counted on the simulator's thread
  std::atomic<bool> LinkTaken{false};
};

TEST_P(LoopbackLossTest, EndsTheUpdateCleanlyAndTheNextOneSucceeds) {
  const LossCase& c = GetParam();
  StartController(Controller());
  ImageFiles images;
  const auto image = MostlyErasedImage(kFileLength, kStart, kBlockSize + 5, kIdAddress, kImageByte);
  Window->cbUsingVeldrisWiFiDongle->setChecked(true);
  Window->ePGMFileName->setText(QString::fromStdString(images.Write("image.QNF", image)));

  QString statusWhileBox;
  QColor colourWhileBox;
  Boxes.whileOpen = [&](const CapturedBox&) {
    statusWhileBox = Window->StatusText();
    colourWhileBox = Window->StatusColor();
  };
  ASSERT_TRUE(Click(Window->btPGMLoad));
  ASSERT_TRUE(LinkTaken) << "the update ended before the second block";
  ASSERT_EQ(Boxes.boxes().size(), 1u) << Boxes.texts().join("|").toStdString();
  const CapturedBox box = Boxes.boxes()[0];
  std::printf("[ box      ] %s: \"%s\" / status \"%s\"\n", c.name, box.text.toStdString().c_str(),
              statusWhileBox.toStdString().c_str());
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  if (c.sendFails) {
    // The system's own words for the failed send, not ours.
    EXPECT_EQ(box.title.toStdString(), StandardErrorTitle());
    EXPECT_EQ(box.text, StandardErrorText(QString::fromStdString(SystemText(ENETUNREACH))));
    EXPECT_EQ(statusWhileBox, "") << "progress would no longer be true";
    EXPECT_EQ(colourWhileBox, clBtnFace());
  } else {
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.text, kFailed);
    EXPECT_EQ(statusWhileBox, "50% of MCU 1");
    EXPECT_EQ(colourWhileBox, clRed);
  }
  EXPECT_TRUE(Statuses.contains("50% of MCU 1")) << Statuses.join("|").toStdString();
  EXPECT_EQ(Window->StatusText(), "");
  EXPECT_EQ(Window->StatusColor(), clBtnFace());
  EXPECT_FALSE(Window->Engine.PortOpen());
  EXPECT_EQ(images.OpenInFolder(), 0) << "the image file is closed";
  EXPECT_TRUE(Window->btPGMLoad->isEnabled());
  EXPECT_TRUE(Window->btVersion->isEnabled());
  EXPECT_TRUE(Window->btSelectPGMFile->isEnabled());
  EXPECT_TRUE(Window->ePGMFileName->isEnabled());
  // Nothing reached the controller after the loss: one block taken, no abort, no finish.
  EXPECT_EQ(Sim->Trace().back().Kind, CommandKind::Block);
  EXPECT_EQ(Pieces, kLossAtPiece);
  EXPECT_EQ(Sim->Mcu(1).BlocksAccepted, 1u);
  EXPECT_EQ(Sim->Mcu(1).Aborts, 0u);
  EXPECT_EQ(Sim->Mcu(1).Finishes, 0u);

  // Loopback back: the same controller, still in its boot loader, takes the next update whole.
  c.restore();
  LinkTaken = false;
  Boxes.Clear();
  ASSERT_TRUE(Click(Window->btPGMLoad));
  EXPECT_TRUE(Boxes.boxes().empty()) << Boxes.texts().join("|").toStdString();
  EXPECT_EQ(Window->StatusText(), kComplete);
  EXPECT_EQ(Sim->Mcu(1).Finishes, 1u);
  EXPECT_EQ(Sim->Mcu(1).BlocksAccepted, 1u + kBlocks);
  EXPECT_TRUE(Sim->Flash(1) == ExpectedFlash(image)) << "the flash equals the image";
  EXPECT_FALSE(Window->Engine.PortOpen());
  EXPECT_EQ(images.OpenInFolder(), 0);
}

INSTANTIATE_TEST_SUITE_P(MidBlock, LoopbackLossTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  WhyNoPrivateNetwork = EnterPrivateNetwork();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const PrivateUserFolders folders;
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
