// box-screenshot: the real window's failure box with its details open, after a checksum failure
// of the simulated controller on loopback, photographed for the README.
//
//   box-screenshot OUTPUT.png
//
// Needs a display (scripts/screenshot-details.sh starts Xvfb; QT_QPA_PLATFORM=offscreen works as
// well, with the offscreen platform's fonts).

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "qt-window/support/CommandWait.h"
#include "qt-window/support/MessageBoxCatcher.h"
#include "shell/uMainForm.h"
#include "simulator/ControllerSimulator.h"
#include "support/ImageFiles.h"
#include "support/PrivateUserFolders.h"
#include "transport/ComPort.h"

namespace {

// Model 0x0B in its boot loader: one MCU, a type-8 boot loader, 64-byte blocks from 0xC00; the
// third block's checksum comes back wrong.
qnf::sim::SimulatorConfig FailingController() {
  qnf::sim::SimulatorConfig config;
  config.WakeReply = ".";
  config.Mode = qnf::sim::ControllerMode::BootLoader;
  config.ModelByte = 0x0B;
  config.LoaderType = 8;
  config.StartOffset = 0xC00;
  config.FlashSize = 0x4000;
  config.Faults = {{qnf::sim::CommandKind::Block, 3, qnf::sim::FaultAction::WrongChecksum, 0}};
  return config;
}

// The button that shows the details: the box's one button of the action role.
QAbstractButton* DetailsButton(QMessageBox& box) {
  for (QAbstractButton* button : box.buttons()) {
    if (box.buttonRole(button) == QMessageBox::ActionRole) return button;
  }
  return nullptr;
}

void Settle(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: box-screenshot OUTPUT.png\n");
    return 2;
  }
  const std::string output = std::filesystem::absolute(argv[1]).string();
  const PrivateUserFolders folders;
  QApplication application(argc, argv);
  // As the window names itself, so that the trace's path reads as it does for the person.
  QApplication::setOrganizationName("Quenlor");
  QApplication::setApplicationName("WiFiUpdate");

  qnf::sim::ControllerSimulator simulator(FailingController());
  ImageFiles images;
  std::vector<std::uint8_t> image = MostlyErasedImage(0x4000, 0xC00, 0x400, 0xBFC, 0x0B);
  TfUpdate window;
  window.eIPAddress->setText("127.0.0.1");
  window.SetControllerPort(simulator.Start());
  window.ePGMFileName->setText(
      QString::fromStdString(images.Write("motor-controller-1.90.QNF", image)));
  window.move(0, 0);
  window.show();

  bool taken = false;
  MessageBoxCatcher boxes;
  boxes.whileOpen = [&](const CapturedBox& caught) {
    QAbstractButton* details = DetailsButton(*caught.box);
    if (!details) return;
    details->click();
    // Let the box grow to its details and paint before the picture is taken.
    Settle(300);
    taken = caught.box->grab().save(QString::fromStdString(output));
  };
  window.btPGMLoad->click();
  WaitUntilIdle(window, std::chrono::minutes(1));
  simulator.Stop();
  if (!taken) {
    std::fprintf(stderr, "box-screenshot: no picture taken\n");
    return 1;
  }
  std::printf("%s\n", output.c_str());
  return 0;
}
