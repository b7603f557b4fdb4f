// A failed update through the window against the simulator on loopback: the real boxes, the
// status line behind them, the trace they name, and the controls throughout (every way an update
// fails is tested on the engine, in tests/engine).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QEvent>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "qt-window/support/ControllerFixture.h"
#include "support/ImageFiles.h"

namespace {

using qnf::sim::CommandKind;
using qnf::sim::FaultAction;

constexpr auto kFailed = "Firmware update failed. Cycle power to motor controller and try again!";

// Counts how often a control was disabled.
class DisableCounter : public QObject {
 public:
  explicit DisableCounter(QWidget* watched) {
    watched->installEventFilter(this);
    Watched = watched;
  }
  int disabled = 0;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == Watched && event->type() == QEvent::EnabledChange && !Watched->isEnabled()) {
      ++disabled;
    }
    return false;
  }

 private:
  QWidget* Watched = nullptr;
};

// The one-MCU type-1 profile of controller code 0x1A: a 0x5000-byte image, programmed from
// 0x200 below 0x4000, model byte at offset 2.
constexpr std::size_t kFileLength = 0x5000;
constexpr std::size_t kStart = 0x200;
constexpr std::size_t kIdAddress = 2;

std::vector<std::uint8_t> GoodImage() {
  return MostlyErasedImage(kFileLength, kStart, 5 * 16, kIdAddress, 0x02);
}

using UpdateFailureTest = ControllerFixture;

TEST_F(UpdateFailureTest, ABlockRefusedEndsInTheErrorBoxOverARedStatusLine) {
  auto config = Model1AController();
  config.Faults = {{CommandKind::Block, 2, FaultAction::WrongChecksum, 0}};
  StartController(config);
  ImageFiles images;
  const std::string path = images.Write("image.QNF", GoodImage());

  QString statusWhileBox;
  QColor colourWhileBox;
  // The trace the box names can be read while the box is open: it holds the box and why.
  std::string traceWhileBox;
  Boxes.whileOpen = [&](const CapturedBox& box) {
    if (Boxes.boxes().size() > 1) return;
    statusWhileBox = Window->StatusText();
    colourWhileBox = Window->StatusColor();
    std::ifstream trace(Window->LastTracePath().toStdString(), std::ios::binary);
    traceWhileBox.assign(std::istreambuf_iterator<char>(trace), {});
    const std::string firstDetail = box.details.section('\n', 0, 0).toStdString();
    EXPECT_NE(traceWhileBox.find("details \"" + firstDetail + "\"\n"), std::string::npos)
        << traceWhileBox;
  };
  DisableCounter disables(Window->btVersion);
  Window->ePGMFileName->setText(QString::fromStdString(path));
  ASSERT_TRUE(Click(Window->btPGMLoad));

  EXPECT_EQ(Boxes.texts(), QStringList{kFailed});
  for (const auto& box : Boxes.boxes()) {
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
  }
  EXPECT_EQ(statusWhileBox, "Checksum error.");
  EXPECT_EQ(colourWhileBox, clRed);
  EXPECT_NE(traceWhileBox.find("box \"" + std::string(kFailed) + "\"\n"), std::string::npos)
      << traceWhileBox;
  EXPECT_EQ(Window->StatusText(), "");
  EXPECT_EQ(Window->StatusColor(), clBtnFace());
  EXPECT_GT(disables.disabled, 0) << "the controls look disabled for the whole command";
  EXPECT_TRUE(Window->btPGMLoad->isEnabled());
  EXPECT_TRUE(Window->btVersion->isEnabled());
  EXPECT_FALSE(Window->Engine.PortOpen());
  EXPECT_EQ(images.OpenInFolder(), 0);
  ASSERT_FALSE(Sim->Trace().empty());
  // Nothing follows the abort, not even later.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Sim->Trace().back().Kind, CommandKind::Abort)
      << qnf::sim::CommandKindName(Sim->Trace().back().Kind);
  EXPECT_EQ(Sim->Mcu(1).Finishes, 0u);
}

using UpdateCommandTest = ControllerFixture;

// The box reads as ever; its details give the name, the system's reason and the trace.
TEST_F(UpdateCommandTest, AFileThatCannotBeOpenedIsToldBeforeAnyTraffic) {
  StartController(QuickController());
  ImageFiles images;
  // A FIFO would hold an open until something writes to it; the window must not wait for that.
  const std::string fifo = images.PathOf("fifo.QNF");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, const char*> files[] = {
      {images.PathOf("missing.QNF"), "No such file or directory."},
      {images.Folder(), "Is a directory."},
      {fifo, "Not a regular file."}};
  for (const auto& [path, reason] : files) {
    Window->SetStatusColor(clLime);
    Window->ePGMFileName->setText(QString::fromStdString(path));
    ASSERT_TRUE(Click(Window->btPGMLoad, std::chrono::seconds(2)));
    ASSERT_FALSE(Window->LastTracePath().isEmpty());
    EXPECT_EQ(Boxes.boxes().back().details.toStdString(),
              "The file \"" + path + "\" cannot be opened: " + reason +
                  "\n\nThe trace of this command: " + Window->LastTracePath().toStdString());
  }
  EXPECT_EQ(Boxes.texts(),
            QStringList({"File open error.", "File open error.", "File open error."}));
  EXPECT_TRUE(Sim->Trace().empty());
  EXPECT_EQ(Window->StatusText(), "");
  EXPECT_EQ(Window->StatusColor(), clBtnFace());
  EXPECT_TRUE(Window->btPGMLoad->isEnabled());
}

TEST_F(UpdateCommandTest, ANameTooLongIsRefusedBeforeTheOpen) {
  StartController(QuickController());
  Window->ePGMFileName->setText(QString(260, 'a'));
  ASSERT_TRUE(Click(Window->btPGMLoad));
  ASSERT_EQ(Boxes.boxes().size(), 1u);
  EXPECT_EQ(Boxes.boxes()[0].title.toStdString(), StandardErrorTitle());
  EXPECT_EQ(Boxes.boxes()[0].text, "Invalid filename.");
  EXPECT_EQ(Boxes.boxes()[0].details.toStdString(),
            "The file's name has 260 characters; the longest taken has 259.\n\nThe trace of this "
            "command: " +
                Window->LastTracePath().toStdString());
  EXPECT_TRUE(Sim->Trace().empty());
}

}  // namespace
