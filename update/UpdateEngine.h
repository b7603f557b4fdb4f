#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "protocol/Commands.h"
#include "protocol/ControllerSession.h"

namespace qnf {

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
  // What the boot loaders expect behind ":Q" and the MCU digit; checked before anything is sent.
  std::string EntryGuard{kEntryGuard};

  // "Update".
  void btPGMLoadClick();
  bool ProgramFirmware();

  // From any thread: true from the first boot-loader entry command to the close of the port
  // after the last MCU, the stretch that must not be cut short.
  bool Flashing() const { return InCriticalStretch(); }
};

}  // namespace qnf
