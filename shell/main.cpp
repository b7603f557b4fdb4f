#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/uMainForm.h"
#include "transport/ComPort.h"

namespace {

// Set by the build from the project's version.
constexpr auto kApplicationVersion = QNF_VERSION;

constexpr std::string_view kUsage = R"(Usage: WiFiUpdate [Qt options] [IMAGE]

Opens the window of Quenlor - WiFi, which updates the firmware of a motor controller over UDP
(port 11880), directly or through the Wi-Fi-to-serial dongle, and shows its firmware version.
Everything is chosen in the window: the firmware image, the controller's address, the dongle.
An IMAGE named on the command line (as a file manager does when it opens a .QNF file with the
tool) is put into the window's file box.

To try it without a controller, start the simulated one and write an image for it, then give
the window the address 127.0.0.1 and the image:
  controller-sim &
  controller-sim --write-image fw.QNF

  --help       show this text
  --version    show the version
Qt's own options (-platform, -style, ...) are taken as usual.
)";

// Answered before the application object exists, so that they work without a display.
bool AnswerInformationOption(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return true;
    }
    if (option == "--version") {
      std::printf("WiFiUpdate %s\n", kApplicationVersion);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (AnswerInformationOption(argc, argv)) return 0;
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(kApplicationVersion);
  // Where the settings and the traces live.
  QApplication::setOrganizationName("Quenlor");
  QApplication::setApplicationName("WiFiUpdate");
  // The desktop entry names the window by this, so a launcher finds it and its icon.
  QGuiApplication::setDesktopFileName("com.quenlor.WiFiUpdate");
  auto window = std::make_unique<TfUpdate>();
  fUpdate = window.get();
  // Qt has taken its own options out by now; what is left may name an image to open.
  std::vector<std::string> arguments;
  for (const QString& argument : QCoreApplication::arguments()) {
    arguments.push_back(argument.toStdString());
  }
  if (const auto image = qnf::window::ImageFromArguments(arguments)) fUpdate->OpenImage(*image);
  fUpdate->show();
  const int status = application.exec();
  fUpdate = nullptr;
  return status;
}
