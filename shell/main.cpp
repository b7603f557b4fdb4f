#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Translation.h"
#include "shell/WindowSettings.h"
#include "shell/uMainForm.h"
#include "transport/ComPort.h"

namespace {

using qnf::Tr;

// Set by the build from the project's version.
constexpr auto kApplicationVersion = QNF_VERSION;

// The options' names, IMAGE and the commands stay as typed; the sentences are the person's.
std::string Usage() {
  std::string text = std::string(Tr("Usage: WiFiUpdate [Qt options] [IMAGE]")) + "\n\n";
  text +=
      Tr("Opens the window of Quenlor - WiFi, which updates the firmware of a motor controller "
         "over UDP\n(port 11880), directly or through the Wi-Fi-to-serial dongle, and shows its "
         "firmware version.\nEverything is chosen in the window: the firmware image, the "
         "controller's address, the dongle.\nAn IMAGE named on the command line (as a file "
         "manager does when it opens a .QNF file with the\ntool) is put into the window's file "
         "box.\n");
  text += "\n";
  text +=
      Tr("To try it without a controller, start the simulated one and write an image for it, "
         "then give\nthe window the address 127.0.0.1 and the image:\n");
  text += "  controller-sim &\n  controller-sim --write-image fw.QNF\n\n";
  text += "  --help       " + std::string(Tr("show this text")) + "\n";
  text += "  --version    " + std::string(Tr("show the version")) + "\n";
  text += Tr("Qt's own options (-platform, -style, ...) are taken as usual.\n");
  return text;
}

// The language the window would open in, read without writing the settings: the person's pick,
// else the system's.
qnf::Language WindowLanguage() {
  const auto code = QtSettingsStore().Read(qnf::window::kLanguageKey);
  const auto picked = code ? qnf::LanguageOfCode(*code) : std::nullopt;
  return picked ? *picked : qnf::SystemLanguage();
}

// Answered before the application object exists, so that they work without a display.
bool AnswerInformationOption(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      qnf::UseLanguage(WindowLanguage());
      const std::string usage = Usage();
      std::fwrite(usage.data(), 1, usage.size(), stdout);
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
  // Where the settings and the traces live; set first, as --help reads the window's language.
  QApplication::setOrganizationName("Quenlor");
  QApplication::setApplicationName("WiFiUpdate");
  if (AnswerInformationOption(argc, argv)) return 0;
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(kApplicationVersion);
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
