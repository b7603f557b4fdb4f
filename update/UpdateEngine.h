#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Commands.h"
#include "protocol/ControllerSession.h"
#include "update/AwakeHold.h"
#include "update/ImageFile.h"
#include "update/ModelTable.h"
#include "update/UpdateFailureDetails.h"

namespace qnf {

// What an update holds from its first check to its end, let go on every way out in this order:
// the controls enabled again (once disabled), the image file closed, the port closed.
struct UpdateGuards {
  explicit UpdateGuards(TFrontEnd& frontEnd) : Controls(frontEnd, false) {}
  PortCloser Port;
  ImageFile Image;
  ControlsEnabler Controls;
};

// The whole engine behind the front-ends: detection and the version query, plus what an update
// adds to them, the image buffer, the programming profile and the steps of an update.
class TUpdateEngine : public TControllerSession {
 public:
  using TControllerSession::TControllerSession;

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

  // "Update".
  void btPGMLoadClick();
  bool ProgramFirmware();
  // After a complete update: watches the controller through its power cycle for at most `wait`,
  // sending only what detection and the version query send, and says beside the status line what
  // it sees and how it ended (Confirmed, ConfirmedSameVersion, SameVersionUnproven or
  // NotConfirmed). Never critical: a stop ends it at once, as NotConfirmed.
  void ConfirmPowerCycle(std::chrono::milliseconds wait);

  // Detection and every check of an update, up to but not including the first boot-loader entry
  // command; true when the update would go on to programming. Sends nothing more than an update
  // sends before it programs.
  bool CheckUpdate();

  // The profile that the last update's checks selected.
  ProgrammingProfile Profile() const {
    return {MCUCount, FileLength, FlashLength, StartAddress, IDAddress, LoaderType};
  }

 private:
  // The update's steps before programming, the same for the update and for the check: false when
  // the command ends there, its message shown.
  bool PrepareUpdate(UpdateGuards& guards);
  // Ends the command on a refusal or a failed check: its box, then a neutral, empty status line.
  void Refuse(CommandOutcome outcome, std::string_view text, std::string_view details);

  // The computer kept awake from the first entry command to the end of the update command.
  AwakeHold Awake;
};

}  // namespace qnf
