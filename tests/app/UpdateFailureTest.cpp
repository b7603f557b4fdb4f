/*
 * Lets updates fail, from detection to a block's reply, and checks what the user sees, what the
 * controller heard last and what is cleaned up. Cases() describes the failures: a change to the
 * simulated controller, an image and the expected texts, colours and final datagram.
 * UpdateFailureTest runs one of them by index, reading the window while the error box is open and
 * again when the click is over. The UpdateCommandTest cases cover refused file names, a conversion
 * error and a two-MCU update that stops at the first MCU and is then repeated.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QEvent>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "support/ControllerFixture.h"
#include "support/ImageFiles.h"

namespace {

using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;
using qnf::sim::Fault;
using qnf::sim::FaultAction;
using qnf::sim::SimulatorConfig;

constexpr auto kFailed = "Firmware update failed. Cycle power to motor controller and try again!";
constexpr auto kWait = "Wait...";

// Counts how often a control was disabled.
class DisableCounter : public QObject {
 public:
  // Qt removes an event filter when the filter object is destroyed, so this counter may be a local
  // that dies before the watched control.
  explicit DisableCounter(QWidget* watched) {
    watched->installEventFilter(this);
    Watched = watched;
  }
  int disabled = 0;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    // Qt sends EnabledChange in both directions, so the current state tells a disabling from an
    // enabling. Returning false passes the event on, and the control behaves as usual.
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

// 80 data bytes from 0x200 make five type-1 blocks of 16 bytes, so one accepted block is 20% of
// the progress. The model byte 0x02 is the one a file needs for controller code 0x1A.
std::vector<std::uint8_t> GoodImage() {
  return MostlyErasedImage(kFileLength, kStart, 5 * 16, kIdAddress, 0x02);
}

// One way for an update to fail, with what must be seen. The controller function may be empty,
// which leaves the common settings as they are; the rows with a bad file use that.
struct FailureCase {
  const char* name;
  std::function<void(SimulatorConfig&)> controller;
  std::vector<std::uint8_t> image;
  bool dongle;
  QStringList boxes;            // every box, in order
  QString statusWhileFirstBox;  // the status line while the first box is open
  QColor colourWhileFirstBox;
  QString statusAfter;
  QColor colourAfter;
  CommandKind lastDatagram;  // the last thing the controller heard
};

// Request number 0 in a Fault stands for every request of that kind. With both the version and the
// identify request unanswered, the controller looks absent whichever way the tool asks.
void Silent(SimulatorConfig& c) {
  c.Faults = {{CommandKind::Version, 0, FaultAction::NoReply, 0},
              {CommandKind::Identify, 0, FaultAction::NoReply, 0}};
}

// Builds a fresh list on every call. The tests' count, their names and their data come from
// separate calls, and a test knows its row by index, so the order must not change between calls.
std::vector<FailureCase> Cases() {
  const QColor face = clBtnFace();
  auto withByte = [](std::size_t at, std::uint8_t value) {
    auto image = GoodImage();
    image[at] = value;
    return image;
  };
  // The signed sum lets a delta of -1 shorten the image; a longer one is padded with 0xFF.
  auto resized = [](std::ptrdiff_t delta) {
    auto image = GoodImage();
    image.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(image.size()) + delta), 0xFF);
    return image;
  };
  // Returns a change that is applied later, so the captures must be copies. With five blocks the
  // request number decides the status line: a missing reply to block 2 comes after one accepted
  // block and leaves 20%, a bad reply to block 3 leaves 40%, and one to block 1 still leaves
  // "Wait...".
  auto fault = [](CommandKind kind, int n, FaultAction action) {
    return [=](SimulatorConfig& c) { c.Faults.push_back({kind, n, action, 0}); };
  };
  return {
      {"no controller",
       Silent,
       GoodImage(),
       false,
       {"Can not connect to a motor controller."},
       "",
       face,
       "",
       face,
       CommandKind::Identify},
      {"silent dongle",
       [](SimulatorConfig& c) {
         // In boot-loader mode the dongle's set-up is needed before the controller can be found,
         // so silence here ends as a connection failure, with the status line still empty.
         c.Mode = ControllerMode::BootLoader;
         c.Dongle = true;
         c.DongleAnswersSetup = false;
       },
       GoodImage(),
       true,
       {"Can not connect to a motor controller."},
       "",
       face,
       "",
       face,
       CommandKind::AtSetup},
      {"not user-upgradeable",
       [](SimulatorConfig& c) { c.VersionReply = qnf::sim::VersionReplyFor("00151A"); },
       GoodImage(),
       false,
       {"This motor controller is not user-upgradeable."},
       kWait,
       face,
       "",
       face,
       CommandKind::Version},
      {"USB loader only",
       [](SimulatorConfig& c) {
         // In boot-loader mode the model comes from the answer to the identify request, so
         // ModelByte, not the version reply, leads to this refusal. It comes before any select, as
         // the last datagram shows.
         c.Mode = ControllerMode::BootLoader;
         c.ModelByte = 0x0A;
       },
       GoodImage(),
       false,
       {"Please use the Quenlor.exe application and an USB cable connection to update the "
        "firmware"},
       kWait,
       face,
       "",
       face,
       CommandKind::Identify},
      {"not supported",
       [](SimulatorConfig& c) {
         c.Mode = ControllerMode::BootLoader;
         c.ModelByte = 0x0D;
       },
       GoodImage(),
       false,
       {"The motor controller is not supported by this version of firmware loader."},
       kWait,
       face,
       "",
       face,
       CommandKind::Identify},
      {"one byte too long",
       nullptr,
       resized(1),
       false,
       {"Not a valid motor controller firmware file."},
       kWait,
       face,
       "",
       face,
       CommandKind::Version},
      {"one byte too short",
       nullptr,
       resized(-1),
       false,
       {"Not a valid motor controller firmware file."},
       kWait,
       face,
       "",
       face,
       CommandKind::Version},
      {"wrong model byte",
       nullptr,
       withByte(kIdAddress, 0x03),
       false,
       {"The firmware file is not for this motor controller."},
       kWait,
       face,
       "",
       face,
       CommandKind::Version},
      {"no reply to select",
       fault(CommandKind::Select, 0, FaultAction::NoReply),
       GoodImage(),
       false,
       {kFailed},
       kWait,
       clRed,
       "",
       face,
       CommandKind::Select},
      {"dongle set-up unanswered",
       [](SimulatorConfig& c) {
         // The same mute dongle as in "silent dongle", but the mode is left alone and detection
         // succeeds. The missing set-up answer is met after the select instead, so the message and
         // colour are those of a failed update.
         c.Dongle = true;
         c.DongleAnswersSetup = false;
       },
       GoodImage(),
       true,
       {kFailed},
       kWait,
       clRed,
       "",
       face,
       CommandKind::AtSetup},
      {"no reply to the second select",
       [](SimulatorConfig& c) {
         // The dongle ignores the first select and answers its set-up; the fault then leaves the
         // repeated select unanswered, which makes Select the last datagram instead of AtSetup.
         c.Dongle = true;
         c.Faults = {{CommandKind::Select, 0, FaultAction::NoReply, 0}};
       },
       GoodImage(),
       true,
       {kFailed},
       kWait,
       clRed,
       "",
       face,
       CommandKind::Select},
      {"block reply missing",
       fault(CommandKind::Block, 2, FaultAction::NoReply),
       GoodImage(),
       false,
       {kFailed},
       "20% of MCU 1",
       clRed,
       "",
       face,
       CommandKind::Abort},
      {"block reply without its full stop",
       fault(CommandKind::Block, 1, FaultAction::NoTerminator),
       GoodImage(),
       false,
       {kFailed},
       kWait,
       clRed,
       "",
       face,
       CommandKind::Abort},
      {"block reply too long",
       fault(CommandKind::Block, 3, FaultAction::WrongLength),
       GoodImage(),
       false,
       {kFailed},
       "40% of MCU 1",
       clRed,
       "",
       face,
       CommandKind::Abort},
      {"block reply of garbage",
       fault(CommandKind::Block, 1, FaultAction::Garbage),
       GoodImage(),
       false,
       {kFailed},
       kWait,
       clRed,
       "",
       face,
       CommandKind::Abort},
      {"checksum mismatch",
       fault(CommandKind::Block, 2, FaultAction::WrongChecksum),
       GoodImage(),
       false,
       {kFailed},
       "Checksum error.",
       clRed,
       "",
       face,
       CommandKind::Abort},
  };
}

class UpdateFailureTest : public ControllerFixture,
                          public ::testing::WithParamInterface<std::size_t> {};

TEST_P(UpdateFailureTest, EndsWithItsMessageAndCleansUp) {
  const FailureCase c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  auto config = QuickController();
  config.LoaderType = 1;
  config.StartOffset = kStart;
  config.FlashSize = 0x4000;
  config.ModelByte = 0x1A;
  config.VersionReply = qnf::sim::VersionReplyFor("01031A");
  // Applied after the common settings so that a row can override them.
  if (c.controller) c.controller(config);
  StartController(config);
  ImageFiles images;
  const std::string path = images.Write("image.QNF", c.image);

  QString statusWhileBox;
  QColor colourWhileBox;
  // The trace the box names can be read while the box is open: it holds the box and why.
  std::string traceWhileBox;
  // The clean-up after the box resets the status line and its colour, so both are taken while the
  // box is open. The box is already in the list when this runs, hence the limit of 1; later boxes
  // would overwrite the first one's values.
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
  Window->cbUsingVeldrisWiFiDongle->setChecked(c.dongle);
  Window->ePGMFileName->setText(QString::fromStdString(path));
  ASSERT_TRUE(Click(Window->btPGMLoad));

  EXPECT_EQ(Boxes.texts(), c.boxes);
  for (const auto& box : Boxes.boxes()) {
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
  }
  if (!c.boxes.isEmpty()) {
    EXPECT_EQ(statusWhileBox, c.statusWhileFirstBox);
    EXPECT_EQ(colourWhileBox, c.colourWhileFirstBox);
    EXPECT_NE(traceWhileBox.find("box \"" + c.boxes.front().toStdString() + "\"\n"),
              std::string::npos)
        << traceWhileBox;
  }
  EXPECT_EQ(Window->StatusText(), c.statusAfter);
  EXPECT_EQ(Window->StatusColor(), c.colourAfter);
  // The button is enabled again by now, so it takes the counted events to show that it was
  // disabled during the command.
  EXPECT_GT(disables.disabled, 0) << "the controls look disabled for the whole command";
  EXPECT_TRUE(Window->btPGMLoad->isEnabled());
  EXPECT_TRUE(Window->btVersion->isEnabled());
  EXPECT_FALSE(UDPPort.Enabled());
  EXPECT_EQ(images.OpenInFolder(), 0);
  ASSERT_FALSE(Sim->Trace().empty());
  // Nothing follows the last command the failure allows, not even later.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Sim->Trace().back().Kind, c.lastDatagram)
      << qnf::sim::CommandKindName(Sim->Trace().back().Kind);
  EXPECT_EQ(Sim->Mcu(1).Finishes, 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, UpdateFailureTest,
                         ::testing::Range<std::size_t>(0, Cases().size()), [](const auto& info) {
                           std::string name = Cases()[info.param].name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

using UpdateCommandTest = ControllerFixture;

// The box reads as ever; its details give the name, the system's reason and the trace.
TEST_F(UpdateCommandTest, AFileThatCannotBeOpenedIsToldBeforeAnyTraffic) {
  StartController(QuickController());
  ImageFiles images;
  // A FIFO would hold an open until something writes to it; the window must not wait for that.
  const std::string fifo = images.Folder() + "/fifo.QNF";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, const char*> files[] = {
      {images.Folder() + "/missing.QNF", "No such file or directory."},
      {images.Folder(), "Is a directory."},
      {fifo, "Not a regular file."}};
  for (const auto& [path, reason] : files) {
    // The colour of a successful update is set first, so that the plain colour checked at the end
    // proves a reset.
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
  // No file of this name exists, so an attempt to open it would give "File open error."; this text
  // shows that the length was checked first.
  EXPECT_EQ(Boxes.boxes()[0].text, "Invalid filename.");
  EXPECT_EQ(Boxes.boxes()[0].details.toStdString(),
            "The file's name has 260 characters; the longest taken has 259.\n\nThe trace of this "
            "command: " +
                Window->LastTracePath().toStdString());
  EXPECT_TRUE(Sim->Trace().empty());
}

TEST_F(UpdateCommandTest, AConversionErrorReachesTheStandardErrorBoxAfterTheCleanUp) {
  auto config = QuickController();
  // The last two characters are the model code in hexadecimal. "G1" is not a number, so its
  // conversion fails in the middle of the command, and the checks below look for what that could
  // leave behind: the status text, an open port, an open file, a disabled button.
  config.VersionReply = qnf::sim::VersionReplyFor("0100G1");
  StartController(config);
  ImageFiles images;
  Window->ePGMFileName->setText(QString::fromStdString(images.Write("x.QNF", GoodImage())));
  ASSERT_TRUE(Click(Window->btPGMLoad));
  ASSERT_EQ(Boxes.boxes().size(), 1u);
  EXPECT_EQ(Boxes.boxes()[0].title.toStdString(), StandardErrorTitle());
  EXPECT_EQ(Boxes.boxes()[0].text, "'$G1' is not a valid integer value.");
  EXPECT_EQ(Window->StatusText(), "") << "\"Wait...\" would no longer be true";
  EXPECT_FALSE(UDPPort.Enabled());
  EXPECT_EQ(images.OpenInFolder(), 0);
  EXPECT_TRUE(Window->btVersion->isEnabled());
}

TEST_F(UpdateCommandTest, AChecksumErrorOnTheFirstMcuLeavesTheSecondUnselected) {
  auto config = QuickController();
  config.Mode = ControllerMode::BootLoader;
  config.ModelByte = 0x80;
  config.McuCount = 2;
  config.LoaderType = 1;
  config.StartOffset = kStart;
  config.FlashSize = 0x4000;
  config.Faults = {{CommandKind::Block, 3, FaultAction::WrongChecksum, 0}};
  StartController(config);
  ImageFiles images;
  auto image = GoodImage();
  image[kIdAddress] = 0x85;  // any of 0x80-0x87 fits a controller of that family
  Window->ePGMFileName->setText(QString::fromStdString(images.Write("two.QNF", image)));
  ASSERT_TRUE(Click(Window->btPGMLoad));
  EXPECT_EQ(Boxes.texts(), QStringList({kFailed}));
  int selects = 0;
  for (const auto& entry : Sim->Trace()) selects += entry.Kind == CommandKind::Select;
  EXPECT_EQ(selects, 1);
  EXPECT_EQ(Sim->Mcu(1).Aborts, 1u);
  EXPECT_EQ(Sim->Mcu(2).Mode, ControllerMode::BootLoader) << "MCU 2 had its entry";
  EXPECT_EQ(Sim->Mcu(2).BlocksAccepted, 0u);

  // The controller waits in its boot loader; a new update can start at once and succeeds.
  Sim->Stop();
  config.Faults.clear();
  StartController(config);
  Boxes.whileOpen = nullptr;
  ASSERT_TRUE(Click(Window->btPGMLoad));
  // The list of boxes is kept across both updates, so its one entry belongs to the first failure
  // and the second update showed none.
  EXPECT_EQ(Boxes.texts(), QStringList({kFailed}));
  EXPECT_EQ(Window->StatusText(), "Update Complete. Turn off power.");
}

}  // namespace
