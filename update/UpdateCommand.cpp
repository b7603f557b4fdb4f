#include <algorithm>
#include <span>
#include <stdexcept>

#include "protocol/IntegerText.h"
#include "protocol/VersionText.h"
#include "update/ImageFile.h"
#include "update/ImageFit.h"
#include "update/ModelTable.h"
#include "update/UpdateEngine.h"
#include "update/UpdateFailureDetails.h"

namespace qnf {
namespace {

// Longer names are refused before the open, as the file layer of the images' home system does.
constexpr std::ptrdiff_t kMaxFileNameLength = 259;

// Characters, not bytes: the name comes in the file system's encoding, UTF-8.
std::ptrdiff_t CharacterCount(std::string_view name) {
  return std::count_if(name.begin(), name.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

constexpr auto kInvalidEntryGuard =
    "The boot loader entry guard must be exactly four printable ASCII characters.";
constexpr auto kWaitText = "Wait...";
constexpr auto kUpdateComplete = "Update Complete. Turn off power.";
constexpr auto kUpdateFailed =
    "Firmware update failed. Cycle power to motor controller and try again!";

CommandOutcome OutcomeOf(Refusal refusal) {
  switch (refusal) {
    case Refusal::NotUserUpgradeable:
      return CommandOutcome::NotUserUpgradeable;
    case Refusal::UseUsbLoader:
      return CommandOutcome::UseUsbLoader;
    case Refusal::NotSupported:
    case Refusal::None:
      break;
  }
  return CommandOutcome::NotSupported;
}

}  // namespace

void TUpdateEngine::btPGMLoadClick() {
  UpdateGuards guards(FrontEnd);
  // Programming takes it; the computer then stays awake until the command ends, however it ends.
  const AwakeHold::Scope awake(Awake);
  if (!PrepareUpdate(guards)) return;

  if (ProgramFirmware()) {
    Outcome = CommandOutcome::Complete;
    ShowStatus(kUpdateComplete);
    SetStatusColor(StatusColor::Lime);
    if (ConfirmWait > std::chrono::milliseconds::zero()) ConfirmPowerCycle(ConfirmWait);
    return;
  }
  Outcome = CommandOutcome::UpdateFailed;
  if (!StatusText().empty()) SetStatusColor(StatusColor::Red);
  ShowErrorBox(kUpdateFailed, ProgrammingFailureDetails(LastProgrammingFailure, EntryGuard));
  SetStatusColor(StatusColor::BtnFace);
  ShowStatus({});
}

bool TUpdateEngine::CheckUpdate() {
  UpdateGuards guards(FrontEnd);
  return PrepareUpdate(guards);
}

void TUpdateEngine::Refuse(CommandOutcome outcome, std::string_view text,
                           std::string_view details) {
  Outcome = outcome;
  ShowErrorBox(text, details);
  // "Wait..." is no longer true once the box is closed.
  SetStatusColor(StatusColor::BtnFace);
  ShowStatus({});
}

bool TUpdateEngine::PrepareUpdate(UpdateGuards& guards) {
  // First: an update refused before detection must not pass for the one before it.
  VersionBefore.clear();
  VersionAfter.clear();
  ControllerReached = false;
  ModelRead = false;
  ShowStatus({});
  SetStatusColor(StatusColor::BtnFace);
  // Refused before anything is sent: a wrong guard would leave every MCU in its application.
  if (!IsValidEntryGuard(EntryGuard)) {
    Refuse(CommandOutcome::InvalidEntryGuard, kInvalidEntryGuard, EntryGuardDetails(EntryGuard));
    return false;
  }

  const std::string fileName = FrontEnd.FirmwareFileName();
  if (const std::ptrdiff_t characters = CharacterCount(fileName); characters > kMaxFileNameLength) {
    UnforeseenDetails = FileNameTooLongDetails(characters, kMaxFileNameLength);
    throw std::runtime_error("Invalid filename");
  }
  if (!guards.Image.Open(fileName)) {
    Refuse(CommandOutcome::FileOpenError, kFileOpenError,
           FileOpenDetails(fileName, guards.Image.OpenFailure()));
    return false;
  }

  if (!ConnectController()) return false;
  ControllerReached = true;
  ShowStatus(kWaitText);
  // What it runs now, for the confirmation after the power cycle to compare with.
  if (!MCInBootloaderStatus) {
    try {
      VersionBefore = VersionText(std::span(Response).first<kVersionReplyLength>());
    } catch (const EConvertError&) {
      // The model table says what is wrong with such a reply, just below.
    }
  }

  const ModelReading reading = ReadModelID(MCInBootloaderStatus, Response);
  if (reading.refusal != Refusal::None) {
    // Only an application's version reply refuses here: its six characters follow a first byte.
    const std::string_view version(reinterpret_cast<const char*>(Response.data()) + 1, 6);
    Refuse(OutcomeOf(reading.refusal), RefusalMessage(reading.refusal),
           NotUserUpgradeableDetails(version));
    return false;
  }
  RawModelID = reading.RawModelID;
  ModelID = NormalizeModelID(RawModelID);
  ModelRead = true;
  const ProfileChoice choice = SelectProfile(ModelID);
  if (!choice.profile) {
    MCUCount = 0;
    Refuse(OutcomeOf(choice.refusal), RefusalMessage(choice.refusal),
           RefusedModelDetails(MCInBootloaderStatus, RawModelID, ModelID));
    return false;
  }
  MCUCount = choice.profile->MCUCount;
  FileLength = choice.profile->FileLength;
  FlashLength = choice.profile->FlashLength;
  StartAddress = choice.profile->StartAddress;
  IDAddress = choice.profile->IDAddress;
  LoaderType = choice.profile->LoaderType;

  FrontEnd.DisableControls();
  guards.Controls.Arm();
  if (const std::int64_t size = guards.Image.Size(); size != FileLength) {
    // An image for another controller is common: the details say which, when its size is one a
    // model takes, from its bytes as `inspect` reads them.
    const bool someModelTakesIt =
        SomeModelTakesSize(size) && size <= static_cast<std::int64_t>(DataBuffer.size());
    const auto image =
        std::span(DataBuffer)
            .first(someModelTakesIt ? static_cast<std::size_t>(size) : std::size_t{0});
    if (someModelTakesIt) guards.Image.ReadFromStart(image);
    Refuse(CommandOutcome::WrongFileSize, kWrongSizeError,
           WrongSizeDetails(InspectImage(size, image), RawModelID, ModelID, FileLength));
    return false;
  }
  guards.Image.ReadFromStart(std::span(DataBuffer).first(static_cast<std::size_t>(FileLength)));
  if (const std::uint8_t modelByte = DataBuffer[static_cast<std::size_t>(IDAddress)];
      NormalizeFileID(modelByte) != ModelID) {
    Refuse(CommandOutcome::WrongModelByte, kWrongModelError,
           WrongModelByteDetails(IDAddress, modelByte, RawModelID, ModelID));
    return false;
  }
  return true;
}

}  // namespace qnf
