#include <algorithm>
#include <cmath>
#include <exception>
#include <span>
#include <stdexcept>
#include <system_error>

#include "platform/Sha256.h"
#include "platform/SystemErrorText.h"
#include "protocol/IntegerText.h"
#include "protocol/VersionText.h"
#include "update/ImageFile.h"
#include "update/ImageFit.h"
#include "update/ModelTable.h"
#include "update/UpdateEngine.h"
#include "update/UpdateFailureDetails.h"
#include "update/UpdateHistory.h"

namespace qnf {
namespace {

// Longer names are refused before the open, as the file layer of the images' home system does.
constexpr std::ptrdiff_t kMaxFileNameLength = 259;

// Characters, not bytes: the name comes in the file system's encoding, UTF-8.
std::ptrdiff_t CharacterCount(std::string_view name) {
  return std::count_if(name.begin(), name.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

constexpr std::string_view kInvalidEntryGuard =
    N_("The boot loader entry guard must be exactly four printable ASCII characters.");
constexpr std::string_view kWaitText = N_("Wait...");
constexpr std::string_view kUpdateComplete = N_("Update Complete. Turn off power.");
constexpr std::string_view kUpdateFailed =
    N_("Firmware update failed. Cycle power to motor controller and try again!");
constexpr std::string_view kInvalidFileName = N_("Invalid filename");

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

// A path as the person reads it: UTF-8 on every system.
std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::optional<std::string> NonEmpty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

ImageReading ReadImage(const std::string& name) {
  ImageReading reading;
  if (const std::ptrdiff_t characters = CharacterCount(name); characters > kMaxFileNameLength) {
    reading.NameTooLong = true;
    reading.NameCharacters = characters;
    return reading;
  }
  ImageFile file;
  if (!file.Open(name)) {
    reading.OpenFailure = file.OpenFailure();
    return reading;
  }
  try {
    const std::int64_t size = file.Size();
    reading.Size = size;
    // Far larger than any image: its size alone refuses it.
    if (size < 0 || size > ImageFile::kLargestHashed) return reading;
    auto image = std::make_shared<ImageBytes>();
    image->Name = name;
    image->Bytes.resize(static_cast<std::size_t>(size));
    file.ReadFromStart(image->Bytes);
    image->Sha256 = Sha256Hex(image->Bytes);
    reading.Image = std::move(image);
  } catch (...) {
    // Raised where the update reads the image, once it knows the size it needs.
    reading.ReadFailure = std::current_exception();
  }
  return reading;
}

ImageReading ImageAlreadyRead(std::shared_ptr<const ImageBytes> image) {
  ImageReading reading;
  reading.Size = static_cast<std::int64_t>(image->Bytes.size());
  reading.Image = std::move(image);
  return reading;
}

EngineResult TUpdateEngine::Update(const EngineRequest& request) {
  return Run(Command::Update, request);
}

EngineResult TUpdateEngine::Check(const EngineRequest& request) {
  return Run(Command::Check, request);
}

EngineResult TUpdateEngine::ShowVersion(const EngineRequest& request) {
  return Run(Command::Version, request);
}

EngineResult TUpdateEngine::Run(Command command, const EngineRequest& request) {
  Request = request;
  EntryGuard = request.EntryGuard;
  ConfirmWait = command == Command::Update ? request.ConfirmWait : std::chrono::milliseconds{0};
  SameVersionExpected = request.SameVersionExpected;
  Aim(request.Address, request.Port);
  StartedRecordId.reset();
  HistoryFailure.reset();
  StartedAt = std::chrono::system_clock::now();
  StartedClock = std::chrono::steady_clock::now();
  VersionBefore.clear();
  VersionAfter.clear();
  ControllerReached = false;
  ControllerFound = false;
  ModelRead = false;
  MCUCount = 0;

  EngineResult result;
  Image = {};
  if (command != Command::Version) {
    Image = request.ImageRead ? ImageAlreadyRead(request.ImageRead) : ReadImage(request.Image);
  }
  const TraceHeader header{
      request.TraceTitle, ImageName(),
      Image.Size,         Image.Image ? std::optional(Image.Image->Sha256) : std::nullopt,
      request.Address,    request.Dongle,
      request.EntryGuard};
  if (request.Trace && !BeginTrace(*request.Trace, header) && request.TraceRequired) {
    result.TraceUnwritable = true;
    return result;
  }
  // What the history knows of the image, should the controller come back with the same version.
  VersionsConfirmedBefore.clear();
  if (command == Command::Update && request.History && Image.Image &&
      ConfirmWait > std::chrono::milliseconds::zero()) {
    VersionsConfirmedBefore = VersionsConfirmedOf(*request.History, Image.Image->Sha256);
  }

  bool ready = false;
  RunCommand([&] {
    switch (command) {
      case Command::Update:
        UpdateFirmware();
        break;
      case Command::Check:
        ready = CheckUpdate();
        break;
      case Command::Version:
        QueryVersion();
        break;
    }
  });

  result.Outcome = Outcome;
  result.Ready = ready;
  result.ControllerReached = ControllerFound;
  result.BootLoader = ControllerFound && MCInBootloaderStatus;
  if (ModelRead) {
    result.RawModel = RawModelID;
    result.Model = ModelID;
  }
  if (MCUCount > 0) result.Profile = Profile();
  if (command == Command::Version && Outcome == CommandOutcome::VersionShown) {
    result.VersionShown = LastStatusText();
  }
  result.VersionBefore = VersionBefore;
  result.VersionAfter = VersionAfter;
  result.ImageSize = Image.Size;
  if (Image.Image) result.ImageSha256 = Image.Image->Sha256;
  result.Image = Image.Image;
  result.LastStatus = LastStatusText();
  result.LastBox = LastBoxText();
  result.LastBoxDetails = LastBoxDetails();
  result.Confirmations = ConfirmationsShown;
  if (command == Command::Update && request.History && ControllerReached) {
    Record(RecordNow(OutcomeName(Outcome)), "history");
  }
  result.HistoryFailure = HistoryFailure;
  result.Traced = request.Trace && Tracing();
  result.Duration = std::chrono::steady_clock::now() - StartedClock;
  EndTrace({ready ? kReadyToUpdateName : OutcomeName(Outcome), LastStatusText(), LastBoxText()});
  return result;
}

UpdateRecord TUpdateEngine::RecordNow(std::string_view outcome) const {
  using namespace std::chrono;
  UpdateRecord record;
  record.Time = IsoLocalTime(StartedAt);
  record.ToolVersion = QNF_SHOWN_VERSION;
  record.Address = Request.Address;
  record.Dongle = Request.Dongle;
  if (ModelRead) {
    record.Model = HexText(ModelID);
    if (MCUCount > 0) record.Mcus = MCUCount;
  }
  record.Image = ImageName();
  record.ImageSize = Image.Size;
  if (Image.Image) record.ImageSha256 = Image.Image->Sha256;
  record.VersionBefore = NonEmpty(VersionBefore);
  record.VersionAfter = NonEmpty(VersionAfter);
  record.Outcome = outcome;
  const auto tenths =
      duration_cast<duration<double, std::deci>>(steady_clock::now() - StartedClock);
  record.DurationSeconds = std::round(tenths.count()) / 10;
  if (Request.Trace && Tracing())
    record.Trace = PathText(std::filesystem::absolute(*Request.Trace));
  record.Label = Request.Label;
  record.Id = StartedRecordId;
  return record;
}

bool TUpdateEngine::Record(const UpdateRecord& record, std::string_view what) {
  std::string failure;
  try {
    AppendUpdateRecord(*Request.History, record);
    Note(std::string(what) + " recorded in \"" + PathText(*Request.History) + "\"");
    return true;
  } catch (const std::system_error& error) {
    failure = SystemErrorText(error.code());
  } catch (const std::exception& error) {
    failure = error.what();
  }
  Note(std::string(what) + " not recorded in \"" + PathText(*Request.History) + "\": " + failure);
  // The first failure says most: a start not recorded is why its ending stands alone.
  if (!HistoryFailure) HistoryFailure = failure;
  return false;
}

void TUpdateEngine::RecordStarted() {
  if (!Request.History) return;
  StartedRecordId = NewUpdateId();
  if (!Record(RecordNow(kUnfinishedOutcome), "history of the update's start")) {
    StartedRecordId.reset();
  }
}

void TUpdateEngine::UpdateFirmware() {
  UpdateGuards guards(FrontEnd, UDPPort);
  // Programming takes it; the computer then stays awake until the command ends, however it ends.
  const AwakeHold::Scope awake(Awake);
  if (!PrepareUpdate(guards)) return;

  // On record before the first entry command: should the computer die in the middle, the history
  // still says that this controller was being programmed, with what.
  RecordStarted();
  if (ProgramFirmware()) {
    Outcome = CommandOutcome::Complete;
    ShowStatus(kUpdateComplete);
    SetStatusColor(StatusColor::Lime);
    if (ConfirmWait > std::chrono::milliseconds::zero()) ConfirmPowerCycle(ConfirmWait);
    return;
  }
  Outcome = CommandOutcome::UpdateFailed;
  if (!StatusText().empty()) SetStatusColor(StatusColor::Red);
  ShowErrorBox(kUpdateFailed, UserText([failure = LastProgrammingFailure, guard = EntryGuard] {
                 return ProgrammingFailureDetails(failure, guard);
               }));
  SetStatusColor(StatusColor::BtnFace);
  ShowStatus(std::string_view());
}

bool TUpdateEngine::CheckUpdate() {
  UpdateGuards guards(FrontEnd, UDPPort);
  return PrepareUpdate(guards);
}

void TUpdateEngine::Refuse(CommandOutcome outcome, std::string_view text,
                           std::function<std::string()> details) {
  Outcome = outcome;
  ShowErrorBox(text, UserText(std::move(details)));
  // "Wait..." is no longer true once the box is closed.
  SetStatusColor(StatusColor::BtnFace);
  ShowStatus(std::string_view());
}

bool TUpdateEngine::PrepareUpdate(UpdateGuards& guards) {
  ShowStatus(std::string_view());
  SetStatusColor(StatusColor::BtnFace);
  // Refused before anything is sent: a wrong guard would leave every MCU in its application.
  if (!IsValidEntryGuard(EntryGuard)) {
    Refuse(CommandOutcome::InvalidEntryGuard, kInvalidEntryGuard,
           [guard = EntryGuard] { return EntryGuardDetails(guard); });
    return false;
  }

  if (Image.NameTooLong) {
    UnforeseenDetails = UserText([characters = Image.NameCharacters] {
      return FileNameTooLongDetails(characters, kMaxFileNameLength);
    });
    throw std::runtime_error(std::string(kInvalidFileName));
  }
  if (!Image.OpenFailure.empty()) {
    Refuse(CommandOutcome::FileOpenError, kFileOpenError,
           [name = Request.Image, reason = Image.OpenFailure] {
             return FileOpenDetails(name, reason);
           });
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
           [version = std::string(version)] { return NotUserUpgradeableDetails(version); });
    return false;
  }
  RawModelID = reading.RawModelID;
  ModelID = NormalizeModelID(RawModelID);
  ModelRead = true;
  const ProfileChoice choice = SelectProfile(ModelID);
  if (!choice.profile) {
    MCUCount = 0;
    Refuse(OutcomeOf(choice.refusal), RefusalMessage(choice.refusal),
           [bootLoader = MCInBootloaderStatus, raw = RawModelID, model = ModelID] {
             return RefusedModelDetails(bootLoader, raw, model);
           });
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
  if (Image.ReadFailure) std::rethrow_exception(Image.ReadFailure);
  if (const std::int64_t size = Image.Size.value_or(-1); size != FileLength || !Image.Image) {
    // An image for another controller is common: the details say which, when its size is one a
    // model takes, from its bytes as `inspect` reads them.
    const bool someModelTakesIt = Image.Image && SomeModelTakesSize(size);
    const auto image = someModelTakesIt ? std::span<const std::uint8_t>(Image.Image->Bytes)
                                        : std::span<const std::uint8_t>();
    Refuse(CommandOutcome::WrongFileSize, kWrongSizeError,
           [inspection = InspectImage(size, image), raw = RawModelID, model = ModelID,
            length = FileLength] { return WrongSizeDetails(inspection, raw, model, length); });
    return false;
  }
  // The bytes read and hashed at the start are the bytes programmed, whatever the file holds now.
  std::ranges::copy(Image.Image->Bytes, DataBuffer.begin());
  if (const std::uint8_t modelByte = DataBuffer[static_cast<std::size_t>(IDAddress)];
      NormalizeFileID(modelByte) != ModelID) {
    Refuse(CommandOutcome::WrongModelByte, kWrongModelError,
           [offset = IDAddress, modelByte, raw = RawModelID, model = ModelID] {
             return WrongModelByteDetails(offset, modelByte, raw, model);
           });
    return false;
  }
  return true;
}

}  // namespace qnf
