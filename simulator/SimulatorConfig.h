#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnf::sim {

// The four characters that an application expects between ":Q", the MCU digit and CR before it
// hands that MCU to its boot loader, unless configured otherwise. Any other four characters leave
// the MCU where it is.
inline constexpr std::string_view kEntryGuard = "ENTR";
inline constexpr std::size_t kEntryGuardLength = 4;

// What a received datagram is, judged by its bytes (and, for ".", by whether a sync came first).
enum class CommandKind : std::uint8_t {
  WakeUU,     // "UU"
  WakeByte,   // 0x00 or "U" of the second wake-up
  EchoProbe,  // "." during detection
  Version,    // ":e1" CR
  Identify,   // "I1."
  Entry,      // ":Q", MCU digit, guard, CR
  Sync,       // "UUUUU...."
  Attention,  // "." after a sync
  Select,     // "P", MCU digit, "."
  AtSetup,    // the dongle's serial set-up
  Block,      // nibble characters: a whole block or one piece of it
  Abort,      // "Q"
  Finish,     // "X"
  Unknown,
};
inline constexpr std::size_t kCommandKindCount = static_cast<std::size_t>(CommandKind::Unknown) + 1;

enum class FaultAction : std::uint8_t {
  NoReply,          // the controller stays silent (an echoing link still returns the command)
  WrongChecksum,    // blocks only: the reply reports checksum XOR Parameter (1 when 0)
  WrongLength,      // Parameter bytes '.' appended (1 when 0); a negative Parameter cuts bytes off
  NoTerminator,     // the reply's last byte is not '.'
  Garbage,          // Parameter garbage bytes (the reply's length when 0) in place of the reply
  Delay,            // the datagram leaves Parameter ms late
  ExtraDatagram,    // one unsolicited datagram follows, Parameter ms after the reply
  Oversized,        // the datagram is padded to Parameter bytes (kMaxOversizedDatagram when 0)
  OtherSourcePort,  // the datagram leaves from a second socket with its own port
};
inline constexpr std::size_t kFaultActionCount =
    static_cast<std::size_t>(FaultAction::OtherSourcePort) + 1;

inline constexpr std::size_t kMaxOversizedDatagram = 5000;

// One injected fault: acts on the reply to the Occurrence-th command of Kind, counted from 1
// over the whole run; 0 hits every one. Blocks are counted as whole block commands, not pieces.
struct Fault {
  CommandKind Kind = CommandKind::Unknown;
  int Occurrence = 0;
  FaultAction Action = FaultAction::NoReply;
  int Parameter = 0;
};

enum class ControllerMode : std::uint8_t { Application, BootLoader };

// Where the controller is in the power cycle that follows an update. Without a power cycle it
// goes no further than UpdateEnded.
enum class PowerPhase : std::uint8_t {
  On,           // as started: no update has ended since it was switched on
  UpdateEnded,  // every MCU has finished; it waits in its boot loader until it is turned off
  Off,          // nothing answers, not even the dongle
  Back,         // switched on again: every MCU runs its application, with the version after
};
inline constexpr std::size_t kPowerPhaseCount = static_cast<std::size_t>(PowerPhase::Back) + 1;

// An OffFor that never ends: the person never turns the controller on again.
inline constexpr std::chrono::milliseconds kOffForEver{0};

// The person turning the controller off and on again once an update has ended.
struct PowerCycle {
  std::chrono::milliseconds BootLoaderFor{0};  // from the update's end until it is turned off
  std::chrono::milliseconds OffFor = kOffForEver;
  // The port is closed while off, so that the tool's sends are refused, as they fail when the
  // network goes away with a dongle that loses its power; false keeps it open and silent, so
  // that the trace shows what came meanwhile.
  bool PortClosedWhileOff = true;
  // The application's answer to ":e1" CR once back; empty: the reply before the update with its
  // second pair of version digits raised by one, so that every update brings a new version.
  std::string VersionReply;
};

// The moment the controller entered a phase.
struct PowerChange {
  PowerPhase Phase = PowerPhase::On;
  std::chrono::steady_clock::time_point Time;
  std::string VersionReply;  // Back: the application's answer to ":e1" CR from now on
};

// One received datagram as the controller saw it.
struct TraceEntry {
  std::chrono::steady_clock::time_point Time;
  std::string SenderAddress;
  std::uint16_t SenderPort = 0;
  CommandKind Kind = CommandKind::Unknown;
  std::string Bytes;
  PowerPhase Phase = PowerPhase::On;  // when it came
};

// The eight-byte version reply around six version digits (model code = the last two).
std::string VersionReplyFor(std::string_view sixDigits);

// The version reply with its second pair of digits raised by one, carrying into the first:
// 010340 -> 010440, 019940 -> 020040. A byte that is no decimal digit is raised by one and
// carries nothing. Throws std::invalid_argument for anything but an eight-byte reply.
std::string RaisedVersionReply(std::string_view versionReply);

struct SimulatorConfig {
  std::string Address = "127.0.0.1";
  std::uint16_t Port = 0;  // 0: an ephemeral port, reported by Start
  bool AllowNonLoopback = false;

  ControllerMode Mode = ControllerMode::Application;  // of every MCU at start
  int McuCount = 1;                                   // 1 or 2
  std::uint8_t LoaderType = 6;                        // 1, 2, 3, 5, 6 or 8
  std::uint32_t StartOffset = 0x10000;  // where the first accepted block lands after a select
  std::size_t FlashSize = 0x80000;      // per MCU, erased to 0xFF
  std::uint8_t ModelByte = 0x40;        // the boot loader's answer to "I1."
  std::string VersionReply = VersionReplyFor("010340");  // the application's answer to ":e1" CR
  std::string WakeReply;                                 // answer to "UU"; empty: none
  std::string WakeByteReply;                             // answer to 0x00 and "U"; empty: none

  bool Echo = false;               // the link returns each command ahead of its reply
  bool Dongle = false;             // identify and select go unheard until the serial set-up
  bool DongleAnswersSetup = true;  // false: a dongle that ignores the set-up altogether

  // What the application expects behind ":Q" and the MCU digit; four characters.
  std::string EntryGuard{kEntryGuard};

  std::vector<Fault> Faults;

  // None: an updated controller stays in its boot loader.
  std::optional<PowerCycle> PowerCycleAfterUpdate;

  // Called on the simulator's thread for every datagram received, after it has been traced.
  std::function<void(const TraceEntry&)> OnDatagram;
  // Called on the simulator's thread as the controller enters each phase of the power cycle.
  std::function<void(const PowerChange&)> OnPowerChange;
};

std::string_view CommandKindName(CommandKind kind);
std::string_view FaultActionName(FaultAction action);
std::string_view PowerPhaseName(PowerPhase phase);

// "kind:n:action[:param]", with the names above; throws std::invalid_argument.
Fault ParseFault(std::string_view text);

// "STAY:OFF" in milliseconds: BootLoaderFor and OffFor; throws std::invalid_argument.
PowerCycle ParsePowerCycle(std::string_view text);

}  // namespace qnf::sim
