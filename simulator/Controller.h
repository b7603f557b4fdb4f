#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/LoaderDialects.h"
#include "simulator/SimulatorConfig.h"

namespace qnf::sim {

struct McuStatus {
  ControllerMode Mode = ControllerMode::Application;
  bool Selected = false;
  std::uint32_t NextOffset = 0;     // where the next accepted block lands
  std::size_t BlocksAccepted = 0;   // written to flash
  std::size_t ChecksumFaults = 0;   // answered with an injected wrong checksum, not written
  std::size_t MalformedBlocks = 0;  // too many characters, or past the end of flash; dropped
  std::size_t Finishes = 0;
  std::size_t Aborts = 0;
};

// What the controller and the link in front of it make of one datagram. Faults other than a
// wrong checksum are laid on top of this by the caller.
struct Answer {
  CommandKind Kind = CommandKind::Unknown;
  int Occurrence = 0;  // n-th command of Kind, from 1; 0 for a piece that completes nothing
  bool Heard = true;   // false: nothing at all goes back, not even the echo
  std::string Echo;    // what an echoing link returns ahead of the reply
  std::optional<std::string> Reply;
};

// The board: one or two MCUs, each in its application or its boot loader with its own flash,
// behind an optional dongle. No sockets and no clock; not thread-safe.
class Controller {
 public:
  explicit Controller(const SimulatorConfig& config);

  Answer Receive(std::string_view datagram);

  // Every MCU has finished an update since the controller was switched on.
  bool EveryMcuFinished() const;
  // Switched on again after being off: every MCU starts its application, which now answers
  // `versionReply`, and the dongle has lost its serial set-up. The flash stays.
  void PowerOn(const std::string& versionReply);
  // The application's answer to ":e1" CR as it stands.
  const std::string& CurrentVersionReply() const { return VersionReply; }

  // MCUs count from 1.
  const McuStatus& Status(int mcu) const { return Mcus.at(mcu - 1).Status; }
  const std::vector<std::uint8_t>& Flash(int mcu) const { return Mcus.at(mcu - 1).Flash; }
  int McuCount() const { return static_cast<int>(Mcus.size()); }
  bool DongleReady() const { return SerialSetUp; }

 private:
  struct Mcu {
    McuStatus Status;
    std::vector<std::uint8_t> Flash;
    std::string PendingBlock;  // characters joined from pieces
    bool FinishedSincePowerOn = false;
  };

  bool Gated() const { return Config.Dongle && !SerialSetUp; }
  Mcu* McuFor(char digit);
  Mcu* SelectedMcu();
  int Count(CommandKind kind);
  std::uint32_t InjectedChecksumError(int occurrence) const;

  void Entry(std::string_view datagram, Answer& answer);
  void Select(std::string_view datagram, Answer& answer);
  void Block(std::string_view datagram, Answer& answer);

  SimulatorConfig Config;
  LoaderDialect Dialect;
  std::string VersionReply;  // the application's, until it is switched on with another
  std::vector<Mcu> Mcus;
  std::array<int, kCommandKindCount> Received{};
  bool AfterSync = false;
  bool SerialSetUp = false;
};

}  // namespace qnf::sim
