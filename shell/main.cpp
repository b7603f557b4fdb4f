#include <QApplication>
#include <memory>

#include "shell/uMainForm.h"
#include "transport/ComPort.h"

int main(int argc, char* argv[]) {
  // UDPPort exists before any window: it is constructed with the program's static objects.
  QApplication application(argc, argv);
  QApplication::setApplicationVersion("1.89.0.0");
  // Where the settings and the traces live.
  QApplication::setOrganizationName("Quenlor");
  QApplication::setApplicationName("WiFiUpdate");
  auto window = std::make_unique<TfUpdate>();
  fUpdate = window.get();
  fUpdate->show();
  const int status = application.exec();
  fUpdate = nullptr;
  return status;
}
