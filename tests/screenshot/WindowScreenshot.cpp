// window-screenshot: the real window in the middle of an update against the simulated controller
// on loopback, photographed from the X server it runs on (`import -window root`), for the README.
//
//   window-screenshot OUTPUT.png [PERCENT]    PERCENT of the update at which to take it (40)
//   window-screenshot OUTPUT.png idle         as it opens, the image and the address filled in
//   window-screenshot OUTPUT.png confirmed    once the controller is back after its power cycle
//   window-screenshot OUTPUT.png same-version back with the version it ran before
//   window-screenshot OUTPUT.png done         once the update has ended, before the power cycle
//   window-screenshot OUTPUT.png failed       with the failure box over the window (a checksum
//                                             the controller reports wrong)
// A last argument "high-contrast" gives the application a high-contrast palette (white on black)
// first, as a desktop's high-contrast theme does. The window speaks the language of the
// environment (LANG=de_DE.UTF-8, LANG=zh_CN.UTF-8, ...), as it does for a person.
//
// Needs a display (scripts/screenshot.sh starts Xvfb) and ImageMagick's `import`.

#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "qt-window/support/CommandWait.h"
#include "shell/WindowSettings.h"
#include "shell/uMainForm.h"
#include "simulator/ControllerSimulator.h"
#include "support/PrivateUserFolders.h"
#include "transport/ComPort.h"

namespace {

// A type-6 controller (raw code 0x09, one MCU) running its application: 48 blocks to program.
constexpr std::size_t kFileLength = 0x20000;
constexpr std::size_t kStart = 0x7000;
constexpr std::size_t kIdAddress = 0x6FFC;
constexpr std::size_t kDataLength = 48 * 512;

std::string WriteImage(const std::filesystem::path& folder) {
  std::vector<char> image(kFileLength, static_cast<char>(0xFF));
  for (std::size_t i = 0; i < kDataLength; ++i) image[kStart + i] = static_cast<char>(i * 13 + 5);
  image[kIdAddress] = 0x09;
  const auto path = folder / "motor-controller-1.90.QNF";
  std::ofstream(path, std::ios::binary)
      .write(image.data(), static_cast<std::streamsize>(image.size()));
  return path.string();
}

// White on black, as the desktops' high-contrast themes have it.
QPalette HighContrastPalette() {
  QPalette palette;
  for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button,
                          QPalette::AlternateBase, QPalette::ToolTipBase}) {
    palette.setColor(role, Qt::black);
  }
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                          QPalette::ToolTipText, QPalette::BrightText}) {
    palette.setColor(role, Qt::white);
  }
  palette.setColor(QPalette::Highlight, QColor(0, 255, 255));
  palette.setColor(QPalette::HighlightedText, Qt::black);
  palette.setColor(QPalette::Light, Qt::white);
  palette.setColor(QPalette::Midlight, Qt::white);
  palette.setColor(QPalette::Mid, Qt::white);
  palette.setColor(QPalette::Dark, Qt::white);
  palette.setColor(QPalette::Shadow, Qt::white);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, QColor(0, 255, 0));
  }
  return palette;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window-screenshot OUTPUT.png [PERCENT]\n");
    return 2;
  }
  const std::string output = std::filesystem::absolute(argv[1]).string();
  // "same-version": back with the version it ran before, which proves nothing by itself.
  const bool sameVersion = argc > 2 && std::string_view(argv[2]) == "same-version";
  const std::string_view mode = argc > 2 ? argv[2] : "";
  const bool confirmed = sameVersion || mode == "confirmed";
  const bool done = mode == "done";
  const bool failed = mode == "failed";
  const bool idle = mode == "idle";
  const bool highContrast = std::string_view(argv[argc - 1]) == "high-contrast";
  const int percent = argc > 2 && !confirmed && !done && !failed && !idle ? std::atoi(argv[2]) : 40;
  const PrivateUserFolders folders;
  QApplication application(argc, argv);
  if (highContrast) QApplication::setPalette(HighContrastPalette());
  // Once the update has ended, with no watching of the power cycle after it.
  if (done || failed) QtSettingsStore().Write(qnf::window::kConfirmSecondsKey, "0");

  qnf::sim::SimulatorConfig config;
  config.WakeReply = ".";
  config.ModelByte = 0x09;
  config.VersionReply = qnf::sim::VersionReplyFor("010309");
  config.LoaderType = 6;
  config.StartOffset = kStart;
  config.FlashSize = kFileLength;
  // Turned off half a second after the update, on again a second later.
  if (confirmed) {
    config.PowerCycleAfterUpdate =
        qnf::sim::PowerCycle{std::chrono::milliseconds(500), std::chrono::milliseconds(1000), true,
                             sameVersion ? config.VersionReply : std::string()};
  }
  if (failed) {
    config.Faults = {{qnf::sim::CommandKind::Block, 3, qnf::sim::FaultAction::WrongChecksum, 0}};
  }
  qnf::sim::ControllerSimulator simulator(config);

  std::string folder = (std::filesystem::temp_directory_path() / "firmware-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return 1;
  TfUpdate window;
  window.eIPAddress->setText("127.0.0.1");
  window.SetControllerPort(simulator.Start());
  window.ePGMFileName->setText(QString::fromStdString(WriteImage(folder)));
  window.move(0, 0);
  window.show();

  bool taken = false;
  int status = 1;
  const auto take = [&] {
    status = QProcess::execute("import", {"-window", "root", QString::fromStdString(output)});
  };
  // The failure box, photographed over the window once it has painted, then closed with OK.
  QTimer boxWatch;
  QObject::connect(&boxWatch, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible() || taken) continue;
      taken = true;
      // Below the window rather than over it (no window manager places it), so both show whole.
      box->move(window.x(), window.frameGeometry().bottom() + 8);
      QTimer::singleShot(300, [&, box] {
        take();
        box->button(QMessageBox::Ok)->click();
      });
    }
  });
  if (failed) boxWatch.start(20);
  // Painted, before anything is clicked.
  const auto afterPainting = [] {
    const auto painted = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < painted) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  };
  if (idle) {
    afterPainting();
    taken = true;
    take();
  }
  QObject::connect(&window, &TfUpdate::StatusChanged, [&] {
    if (confirmed || done || failed) return;
    const QProgressBar* bar = window.pbProgress;
    if (taken || !bar->isVisible() || bar->value() * 100 < percent * bar->maximum()) return;
    taken = true;
    // Let the new text and the bar paint before the picture is taken.
    QTimer::singleShot(100, take);
  });
  if (!idle) window.btPGMLoad->click();
  WaitUntilIdle(window, std::chrono::minutes(5));
  if (confirmed || done) {
    // The watching has ended: its last words paint before the picture is taken.
    afterPainting();
    taken = true;
    take();
  }
  simulator.Stop();
  std::filesystem::remove_all(folder);
  if (!taken || status != 0) {
    std::fprintf(stderr, "window-screenshot: no picture taken (status %d)\n", status);
    return 1;
  }
  std::printf("%s\n", output.c_str());
  return 0;
}
