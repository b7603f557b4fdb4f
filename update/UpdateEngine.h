#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Commands.h"
#include "protocol/ControllerSession.h"
#include "update/AwakeHold.h"
#include "update/EngineRequest.h"
#include "update/ImageFile.h"
#include "update/ModelTable.h"
#include "update/UpdateFailureDetails.h"

namespace qnf {

struct UpdateRecord;

// What an update holds from its first check to its end, let go on every way out in this order:
// the controls enabled again (once disabled), the port closed.
struct UpdateGuards {
  UpdateGuards(TFrontEnd& frontEnd, TCOMPort& port) : Port(port), Controls(frontEnd, false) {}
  PortCloser Port;
  ControlsEnabler Controls;
};

// The image as a command read it, once, before anything is sent: what is checked, programmed,
// hashed, traced and recorded are the same bytes.
struct ImageReading {
  std::shared_ptr<const ImageBytes> Image;  // none when it could not be read
  std::optional<std::int64_t> Size;         // none when the file could not be opened or sized
  std::string OpenFailure;                  // why it could not be opened, in the system's words
  std::exception_ptr ReadFailure;           // opened, but its reading failed
  bool NameTooLong = false;
  std::ptrdiff_t NameCharacters = 0;
};

// The image file `name` read whole when it is no larger than any image, in the way an update
// reads it: never written, regular files only, without waiting. Never throws.
ImageReading ReadImage(const std::string& name);
// The same for bytes already read.
ImageReading ImageAlreadyRead(std::shared_ptr<const ImageBytes> image);

// The whole engine behind the front-ends, for one controller: detection and the version query,
// plus what an update adds to them, the image buffer, the programming profile and the steps of an
// update. A command goes in as a request and comes out as a result; on the way the engine keeps
// the command's trace and, for an update, its record in the history, a record that it started
// made durable before the first boot-loader entry command.
class TUpdateEngine : public TControllerSession {
 public:
  explicit TUpdateEngine(TFrontEnd& frontEnd) : TControllerSession(frontEnd) {}

  // "Update": detection, the checks, programming, and the watching of the power cycle when asked.
  EngineResult Update(const EngineRequest& request);
  // Detection and every check of an update, up to but not including the first boot-loader entry
  // command; Ready when the update would go on to programming. Sends nothing more than an update
  // sends before it programs.
  EngineResult Check(const EngineRequest& request);
  // "MC Version".
  EngineResult ShowVersion(const EngineRequest& request);

  // How many MCUs the running update programs, once its checks have chosen; from its thread.
  int McuCount() const { return MCUCount; }

 protected:
  enum class Command { Update, Check, Version };
  // One command from its request to its result, its trace around it.
  EngineResult Run(Command command, const EngineRequest& request);
  // The update's steps, on an image already read.
  void UpdateFirmware();
  bool ProgramFirmware();
  // After a complete update: watches the controller through its power cycle for at most `wait`,
  // sending only what detection and the version query send, and says beside the status line what
  // it sees and how it ended (Confirmed, ConfirmedSameVersion, SameVersionUnproven or
  // NotConfirmed). Never critical: a stop ends it at once, as NotConfirmed.
  void ConfirmPowerCycle(std::chrono::milliseconds wait);
  bool CheckUpdate();

  // The profile that the last update's checks selected.
  ProgrammingProfile Profile() const {
    return {MCUCount, FileLength, FlashLength, StartAddress, IDAddress, LoaderType};
  }

  // The image being programmed. Bytes above FileLength keep what an earlier image left there.
  std::array<std::uint8_t, 1024 * 1024> DataBuffer{};
  // The programming profile of the detected controller (LoaderType lives with detection).
  std::uint8_t MCUCount = 0;
  std::int32_t FileLength = 0;
  std::int32_t FlashLength = 0;
  std::int32_t StartAddress = 0;
  std::int32_t IDAddress = 0;
  // The detected controller's model code as it reported it, and the representative that selected
  // the profile and that the image's model byte must fit.
  std::uint8_t RawModelID = 0;
  std::uint8_t ModelID = 0;
  // What the boot loaders expect behind ":Q" and the MCU digit; checked before anything is sent.
  std::string EntryGuard{kEntryGuard};
  // The image the running command read, and the request it runs for.
  ImageReading Image;
  EngineRequest Request;
  // How the trace and the record name the image.
  const std::string& ImageName() const {
    return Request.ImageNamed.empty() ? Request.Image : Request.ImageNamed;
  }
  // Where and how the last flash programming failed; Step::None after one that did not.
  ProgrammingFailure LastProgrammingFailure;
  // The version the controller ran when the update detected it, empty when it was found in its
  // boot loader; and the version it runs after its power cycle, once the watching has read it.
  std::string VersionBefore;
  std::string VersionAfter;
  // Whether the last update found a controller: only such an update leaves a record.
  bool ControllerReached = false;
  // Whether the last update read the controller's model: only then are RawModelID and ModelID
  // that controller's.
  bool ModelRead = false;
  // After a complete update, how long to watch the controller's power cycle; zero: not at all.
  std::chrono::milliseconds ConfirmWait{0};
  // The same version after the power cycle as before proves nothing by itself: it counts as
  // confirmed only when the person expects it, or when the history has this image confirmed
  // running that version before (the versions it was confirmed as, read before the update).
  bool SameVersionExpected = false;
  std::vector<std::string> VersionsConfirmedBefore;

 private:
  // The update's steps before programming, the same for the update and for the check: false when
  // the command ends there, its message shown.
  bool PrepareUpdate(UpdateGuards& guards);
  // Ends the command on a refusal or a failed check: its box, then a neutral, empty status line.
  // `details` composes them, in the language each is needed in.
  void Refuse(CommandOutcome outcome, std::string_view text, std::function<std::string()> details);

  // The running update as its record in the history says it now, with `outcome`.
  UpdateRecord RecordNow(std::string_view outcome) const;
  // Appends `record` to the history, noted in the trace as `what` ("history ... recorded in");
  // a failure is kept for the result's warning, never the update's failure.
  bool Record(const UpdateRecord& record, std::string_view what);
  // The record that this update started, made durable before its first entry command; its
  // ending goes under the same id.
  void RecordStarted();
  std::optional<std::string> StartedRecordId;
  std::optional<std::string> HistoryFailure;
  std::chrono::system_clock::time_point StartedAt;
  std::chrono::steady_clock::time_point StartedClock;

  // The computer kept awake from the first entry command to the end of the update command.
  AwakeHold Awake{[this](std::string_view text) { Note(text); }};
};

}  // namespace qnf
