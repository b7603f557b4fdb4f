#include <QFile>
#include <span>
#include <stdexcept>

#include "shell/uMainForm.h"
#include "update/ImageFile.h"
#include "update/ModelTable.h"

using namespace qnf;

namespace {

// Longer names are refused before the open, as the file layer of the images' home system does.
constexpr qsizetype kMaxFileNameLength = 259;

constexpr auto kFileOpenError = "File open error.";
constexpr auto kWaitText = "Wait...";
constexpr auto kWrongSizeError = "Not a valid motor controller firmware file.";
constexpr auto kWrongModelError = "The firmware file is not for this motor controller.";
constexpr auto kUpdateComplete = "Update Complete. Turn off power.";
constexpr auto kUpdateFailed =
    "Firmware update failed. Cycle power to motor controller and try again!";

QString Text(std::string_view message) {
  return QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size()));
}

}  // namespace

void TfUpdate::btPGMLoadClick() {
  SetStatusText(QString());
  SetStatusColor(clBtnFace());
  ProcessMessages();

  const QString fileName = FirmwareFileName();
  if (fileName.size() > kMaxFileNameLength) throw std::runtime_error("Invalid filename");
  // Declared in reverse order of the clean-up: controls first, then the file, then the port.
  PortCloser portCloser;
  ImageFile image;
  if (!image.Open(QFile::encodeName(fileName).toStdString())) {
    ShowErrorBox(kFileOpenError);
    return;
  }
  ControlsEnabler enabler(*this, false);

  if (!ConnectController()) return;
  ShowStatus(kWaitText);

  const ModelReading reading = ReadModelID(MCInBootloaderStatus, Response);
  if (reading.refusal != Refusal::None) {
    ShowErrorBox(Text(RefusalMessage(reading.refusal)));
    return;
  }
  const std::uint8_t modelID = NormalizeModelID(reading.RawModelID);
  const ProfileChoice choice = SelectProfile(modelID);
  if (!choice.profile) {
    MCUCount = 0;
    ShowErrorBox(Text(RefusalMessage(choice.refusal)));
    return;
  }
  MCUCount = choice.profile->MCUCount;
  FileLength = choice.profile->FileLength;
  FlashLength = choice.profile->FlashLength;
  StartAddress = choice.profile->StartAddress;
  IDAddress = choice.profile->IDAddress;
  LoaderType = choice.profile->LoaderType;

  DisableControls();
  enabler.Arm();
  if (image.Size() != FileLength) {
    ShowErrorBox(kWrongSizeError);
    return;
  }
  image.ReadFromStart(std::span(DataBuffer).first(static_cast<std::size_t>(FileLength)));
  if (NormalizeFileID(DataBuffer[static_cast<std::size_t>(IDAddress)]) != modelID) {
    ShowErrorBox(kWrongModelError);
    return;
  }

  if (ProgramFirmware()) {
    SetStatusText(kUpdateComplete);
    SetStatusColor(clLime);
    return;
  }
  if (!StatusText().isEmpty()) SetStatusColor(clRed);
  ShowErrorBox(kUpdateFailed);
  SetStatusColor(clBtnFace());
  SetStatusText(QString());
}
