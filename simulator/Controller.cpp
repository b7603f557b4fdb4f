/*
 * Simulates, in memory, a controller of one or two MCUs that take new firmware over a serial link.
 * Receive classifies each datagram, changes the state of the MCUs and returns an Answer holding
 * the echo, any reply and whether the datagram was heard. An update runs in order: Entry puts an
 * MCU into its boot loader, Select makes it the target, Block fills its flash from the start
 * offset, Finish releases it and PowerOn returns it to its application. AfterSync carries over
 * between datagrams because it affects how the next one is classified.
 */
#include "simulator/Controller.h"

#include <algorithm>
#include <stdexcept>

#include "simulator/ControllerCommands.h"

namespace qnf::sim {
namespace {

constexpr std::uint8_t kErased = 0xFF;
constexpr int kMaxMcus = 2;

// Called from the constructor's initializer list, so a bad configuration throws before any flash
// is allocated. The checks here are what later code relies on, such as Mcus never being empty.
const LoaderDialect& RequireDialect(const SimulatorConfig& config) {
  const LoaderDialect* dialect = FindLoaderDialect(config.LoaderType);
  if (dialect == nullptr) {
    throw std::invalid_argument("no boot loader speaks type " + std::to_string(config.LoaderType));
  }
  if (config.McuCount < 1 || config.McuCount > kMaxMcus) {
    throw std::invalid_argument("a controller has one or two MCUs");
  }
  if (config.EntryGuard.size() != kEntryGuardLength) {
    throw std::invalid_argument("the entry guard is four characters");
  }
  // With blocks of 128 and a flash of 1024, a start of 896 passes because its block ends exactly
  // at 1024, while 960 fails as it is not a multiple of 128.
  if (config.StartOffset % dialect->BlockSize != 0 ||
      config.StartOffset + dialect->BlockSize > config.FlashSize) {
    throw std::invalid_argument("the start offset must be a whole block inside the flash");
  }
  return *dialect;
}

}  // namespace

Controller::Controller(const SimulatorConfig& config)
    : Config(config), Dialect(RequireDialect(config)), VersionReply(config.VersionReply) {
  Mcus.resize(static_cast<std::size_t>(config.McuCount));
  for (Mcu& mcu : Mcus) {
    mcu.Status.Mode = config.Mode;
    mcu.Status.NextOffset = config.StartOffset;
    mcu.Flash.assign(config.FlashSize, kErased);
  }
}

bool Controller::EveryMcuFinished() const {
  return std::all_of(Mcus.begin(), Mcus.end(), [](const Mcu& m) { return m.FinishedSincePowerOn; });
}

// Flash contents, the per-MCU counters and the command counts survive a power cycle, so fault
// occurrences go on counting across it. The mode becomes Application whatever mode the
// configuration started with.
void Controller::PowerOn(const std::string& versionReply) {
  for (Mcu& mcu : Mcus) {
    mcu.Status.Mode = ControllerMode::Application;
    mcu.Status.Selected = false;
    mcu.Status.NextOffset = Config.StartOffset;
    mcu.PendingBlock.clear();
    mcu.FinishedSincePowerOn = false;
  }
  VersionReply = versionReply;
  AfterSync = false;
  // A dongle keeps no settings without power.
  SerialSetUp = false;
}

// Returns the count after this command, so the first is 1 and 0 stays free to mean every
// occurrence in a fault.
int Controller::Count(CommandKind kind) {
  return ++Received[static_cast<std::size_t>(kind)];
}

Controller::Mcu* Controller::McuFor(char digit) {
  const int number = McuNumber(digit);
  return number >= 1 && number <= McuCount() ? &Mcus[static_cast<std::size_t>(number - 1)]
                                             : nullptr;
}

// At most one MCU is selected, since Select clears the others first; null when none is.
Controller::Mcu* Controller::SelectedMcu() {
  for (Mcu& mcu : Mcus) {
    if (mcu.Status.Selected) return &mcu;
  }
  return nullptr;
}

Answer Controller::Receive(std::string_view datagram) {
  Answer answer;
  // Classified before the switch below changes AfterSync, so the datagram is judged by what came
  // before it.
  answer.Kind = ClassifyCommand(datagram, AfterSync);
  answer.Echo = std::string(datagram);
  // Blocks are counted when they are complete; Block() does that.
  if (answer.Kind != CommandKind::Block) answer.Occurrence = Count(answer.Kind);

  // Version and Identify are answered from the first MCU's mode alone, even when there are two.
  Mcu& first = Mcus.front();
  switch (answer.Kind) {
    case CommandKind::WakeUU:
      AfterSync = false;
      if (!Config.WakeReply.empty()) answer.Reply = Config.WakeReply;
      break;
    case CommandKind::WakeByte:
      AfterSync = false;
      if (!Config.WakeByteReply.empty()) answer.Reply = Config.WakeByteReply;
      break;
    case CommandKind::Version:
      AfterSync = false;
      if (first.Status.Mode == ControllerMode::Application) answer.Reply = VersionReply;
      break;
    case CommandKind::Identify:
      AfterSync = false;
      if (Gated()) {
        answer.Heard = false;
      } else if (first.Status.Mode == ControllerMode::BootLoader) {
        // The braces build a string of two characters; parentheses would be taken as a count and a
        // fill character.
        answer.Reply = std::string{static_cast<char>(Config.ModelByte), kReplyEnd};
      }
      break;
    case CommandKind::Entry:
      Entry(datagram, answer);
      break;
    case CommandKind::Sync:
      // Set even when no MCU is in its boot loader and the sync gets no reply.
      AfterSync = true;
      if (std::any_of(Mcus.begin(), Mcus.end(),
                      [](const Mcu& m) { return m.Status.Mode == ControllerMode::BootLoader; })) {
        answer.Reply = std::string(kSyncReply);
      }
      break;
    case CommandKind::Select:
      Select(datagram, answer);
      break;
    case CommandKind::AtSetup:
      // The dongle's Wi-Fi module takes the set-up itself: it never reaches the serial line,
      // so it is not echoed.
      if (Config.Dongle) {
        answer.Echo.clear();
        if (Config.DongleAnswersSetup) {
          SerialSetUp = true;
          answer.Reply = std::string(kDongleSetupReply);
        }
      }
      break;
    case CommandKind::Block:
      Block(datagram, answer);
      break;
    case CommandKind::Abort:
      // An abort gets no reply, and blocks already written stay in flash. Without a selected MCU
      // it changes nothing but the count.
      if (Mcu* mcu = SelectedMcu()) {
        mcu->Status.Selected = false;
        mcu->PendingBlock.clear();
        ++mcu->Status.Aborts;
      }
      break;
    case CommandKind::Finish:
      // The MCU stays in boot loader mode until PowerOn; the flag set here is what
      // EveryMcuFinished tests.
      if (Mcu* mcu = SelectedMcu()) {
        mcu->Status.Selected = false;
        mcu->PendingBlock.clear();
        ++mcu->Status.Finishes;
        mcu->FinishedSincePowerOn = true;
        answer.Reply = std::string(kFinishReply);
      }
      break;
    case CommandKind::EchoProbe:
    case CommandKind::Attention:
    case CommandKind::Unknown:
      break;
  }
  return answer;
}

void Controller::Entry(std::string_view datagram, Answer& answer) {
  // ":Q", digit, guard, CR
  const std::size_t guardAt = kEntryPrefix.size() + 1;
  const std::string_view guard = Config.EntryGuard;
  // With the two-character prefix the guard starts at 3 and a whole entry is 8 characters. The
  // length is tested first, so substr is never given a start past the end.
  const bool wellFormed = datagram.size() == guardAt + guard.size() + 1 &&
                          datagram.substr(guardAt, guard.size()) == guard;
  Mcu* mcu = McuFor(datagram[kEntryPrefix.size()]);
  if (!wellFormed || mcu == nullptr) return;
  // A boot loader acknowledges the entry as well, so that a repeated update does not wait.
  mcu->Status.Mode = ControllerMode::BootLoader;
  answer.Reply = std::string(kEntryReply);
}

void Controller::Select(std::string_view datagram, Answer& answer) {
  if (Gated()) {
    answer.Heard = false;
    return;
  }
  Mcu* mcu = McuFor(datagram[1]);
  if (mcu == nullptr || mcu->Status.Mode != ControllerMode::BootLoader) return;
  // Clearing every MCU first keeps the selection unique.
  for (Mcu& other : Mcus) other.Status.Selected = false;
  mcu->Status.Selected = true;
  // Selecting again, even the same MCU, starts over at the first block and drops a half-received
  // one.
  mcu->Status.NextOffset = Config.StartOffset;
  mcu->PendingBlock.clear();
  answer.Reply = std::string(kSelectReply);
}

// Returns the bits to flip in a block's checksum, or 0 for none. The first matching fault wins,
// and a parameter of 0 becomes 1 so that a match never looks like no error.
std::uint32_t Controller::InjectedChecksumError(int occurrence) const {
  for (const Fault& fault : Config.Faults) {
    if (fault.Kind == CommandKind::Block && fault.Action == FaultAction::WrongChecksum &&
        (fault.Occurrence == 0 || fault.Occurrence == occurrence)) {
      return fault.Parameter != 0 ? static_cast<std::uint32_t>(fault.Parameter) : 1u;
    }
  }
  return 0;
}

void Controller::Block(std::string_view datagram, Answer& answer) {
  Mcu* mcu = SelectedMcu();
  if (mcu == nullptr) return;  // nobody listens for blocks

  // Each byte travels as two characters, so a block of 128 bytes is whole at 256.
  const std::size_t characters = 2 * Dialect.BlockSize;
  mcu->PendingBlock += datagram;
  if (mcu->PendingBlock.size() < characters) {
    // A piece: the link gives nothing back until the block is whole.
    answer.Heard = false;
    return;
  }
  answer.Echo = std::move(mcu->PendingBlock);
  // A moved-from string has unspecified contents, so it is cleared before the next block gathers
  // in it.
  mcu->PendingBlock.clear();
  const std::uint32_t offset = mcu->Status.NextOffset;
  // An overlong block, or one that would run past the end of the flash, is echoed without a reply,
  // and neither written nor counted as an occurrence. With a flash of 1024 and blocks of 128, the
  // last offset that fits is 896.
  if (answer.Echo.size() > characters || offset + Dialect.BlockSize > mcu->Flash.size()) {
    ++mcu->Status.MalformedBlocks;
    return;
  }

  answer.Occurrence = Count(CommandKind::Block);
  const std::vector<std::uint8_t> bytes = DecodeNibbles(answer.Echo);
  std::uint32_t checksum = BlockChecksum(Dialect.Checksum, bytes, offset);
  if (std::uint32_t error = InjectedChecksumError(answer.Occurrence); error != 0) {
    // An error outside the digits the reply carries would leave the reply right.
    const std::uint32_t width = Dialect.Checksum == ChecksumRule::Sum8    ? 0xFFu
                                : Dialect.Checksum == ChecksumRule::Xor16 ? 0xFFFFu
                                                                          : 0xFFFFFFFFu;
    error &= width;
    // For Sum8 an error of 0x100 is masked to 0, so 1 is used instead and the reply still differs.
    // Flash and NextOffset stay as they were, so the next block lands at the same offset, as a
    // resend needs.
    checksum ^= error != 0 ? error : 1u;
    ++mcu->Status.ChecksumFaults;
  } else {
    // The range check above has already made sure the block fits.
    std::copy(bytes.begin(), bytes.end(), mcu->Flash.begin() + offset);
    mcu->Status.NextOffset = offset + static_cast<std::uint32_t>(Dialect.BlockSize);
    ++mcu->Status.BlocksAccepted;
  }
  answer.Reply = ChecksumDigits(Dialect.Checksum, checksum) + kReplyEnd;
}

}  // namespace qnf::sim
