#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/Commands.h"
#include "update/BlockEncoding.h"
#include "update/ProgrammingPlan.h"
#include "update/ProgressEstimate.h"
#include "update/UpdateEngine.h"

namespace qnf {
namespace {

char Digit(int mcu) {
  return static_cast<char>('0' + mcu);
}

ByteString EntryCommand(int mcu, std::string_view guard) {
  ByteString command = ":Q";
  command += Digit(mcu);
  command += guard;
  command += '\r';
  return command;
}

ByteString SelectCommand(int mcu) {
  return {kSelectCommand, Digit(mcu), '.'};
}

std::string OfMcu(std::string_view what, int mcu) {
  return std::string(what) + " MCU " + std::to_string(mcu);
}

std::string BlockMeaning(int block, int blocks, int mcu) {
  return "block " + std::to_string(block) + " of " + std::to_string(blocks) + ", MCU " +
         std::to_string(mcu);
}

}  // namespace

bool TUpdateEngine::ProgramFirmware() {
  using Step = ProgrammingFailure::Step;
  LastProgrammingFailure = {};
  // Pauses, then closes the port, on every way out of programming, exceptions included: the boot
  // loader needs a moment after the last command before the link goes. Marks the stretch up to
  // the last command as one that must not be cut short; the pause, when nothing is sent any
  // more, belongs to the outcome's report, so that a stop asked for in it is kept for what
  // follows.
  struct ExitSteps {
    explicit ExitSteps(TUpdateEngine& engine) : Engine(engine) { Engine.EnterCriticalStretch(); }
    ~ExitSteps() {
      Engine.LeaveCriticalStretch();
      Engine.PauseQuietly(kExitPause);
      Engine.UDPPort.Close();
    }
    ExitSteps(const ExitSteps&) = delete;
    ExitSteps& operator=(const ExitSteps&) = delete;
    TUpdateEngine& Engine;
  } exitSteps(*this);
  // From the first entry command on, the computer must not sleep (AwakeHold).
  const AwakeHold::Scope awake(Awake);
  Awake.Take();
  const int mcuCount = MCUCount;
  const LoaderDialect* dialect = mcuCount > 0 ? FindDialect(LoaderType) : nullptr;
  if (mcuCount > 0 && !dialect)
    throw std::invalid_argument(std::string(N_("Unknown boot loader type")));
  const ProgrammingPlan plan = dialect ? PlanProgramming(Profile(), DataBuffer) : ProgrammingPlan{};
  const std::int32_t blockSize = plan.BlockSize;
  const std::int32_t end = plan.End;
  const int totalBlocks = mcuCount * plan.BlocksPerMcu;
  int blocksDone = 0;

  // Every MCU enters its boot loader before the first is selected: they share one serial line.
  // The entry's reply goes unread, but its absence explains a selection that is not answered.
  std::vector<bool> entryAnswered(static_cast<std::size_t>(mcuCount) + 1, false);
  for (int mcu = 1; mcu <= mcuCount; ++mcu) {
    ReadTimeout = TimeoutMs(kEntryTimeout);
    UDPPort.Open();
    const std::int32_t received = Transact(EntryCommand(mcu, EntryGuard), OfMcu("entry", mcu));
    entryAnswered[static_cast<std::size_t>(mcu)] =
        StripEcho(static_cast<std::int32_t>(CmdStr.size()), received) > 0;
    Transact(kSyncCommand, "sync");
    UDPPort.Close();
  }
  Delay(kSettlePause);

  for (int mcu = 1; mcu <= mcuCount; ++mcu) {
    const auto unanswered = [&](Step step, std::chrono::milliseconds waited) {
      LastProgrammingFailure.At = step;
      LastProgrammingFailure.Mcu = mcu;
      LastProgrammingFailure.EntryAnswered = entryAnswered[static_cast<std::size_t>(mcu)];
      LastProgrammingFailure.ApplicationDetected = !MCInBootloaderStatus;
      LastProgrammingFailure.Waited = waited;
      return false;
    };
    UDPPort.Open();
    CmdStr.assign(kAttentionCommand);
    SendCmd(CmdStr, "attention");
    Delay(kAttentionPause);
    SendCmd(CmdStr, "attention");
    Delay(kAttentionPause);

    CmdStr = SelectCommand(mcu);
    SendCmd(CmdStr, OfMcu("select", mcu));
    ReadTimeout = TimeoutMs(kSelectTimeout);
    if (ReadReply() == 0) {
      if (!FrontEnd.DongleTicked()) return unanswered(Step::Select, kSelectTimeout);
      // The dongle may have lost its serial settings; set them and ask again.
      CmdStr.assign(kDongleSetupCommand);
      SendCmd(CmdStr, "dongle set-up");
      ReadTimeout = TimeoutMs(kDongleSetupTimeout);
      if (ReadReply() == 0) return unanswered(Step::DongleSetUp, kDongleSetupTimeout);
      CmdStr = SelectCommand(mcu);
      SendCmd(CmdStr, OfMcu("select", mcu));
      ReadTimeout = TimeoutMs(kSelectTimeout);
      if (ReadReply() == 0) return unanswered(Step::SecondSelect, kSelectTimeout);
    }
    ReadTimeout = TimeoutMs(kBlockTimeout);
    Delay(kSelectedPause);
    UDPPort.PurgeIn();

    std::int32_t offset = StartAddress;
    FrontEnd.ShowProgrammedMcu(mcu, mcuCount);
    if (mcu == 1) FrontEnd.ShowProgress(0, totalBlocks);
    do {
      CmdStr.clear();
      UDPPort.PurgeIn();
      const std::int32_t blockOffset = offset;
      const int block = (blockOffset - StartAddress) / blockSize + 1;
      const std::string meaning = BlockMeaning(block, plan.BlocksPerMcu, mcu);
      const std::uint32_t checksum = BuildBlock(LoaderType, DataBuffer, offset, CmdStr);
      offset += blockSize;

      if (dialect->SentInPiecesByDongle && FrontEnd.DongleTicked()) {
        // The dongle's serial buffer holds 128 characters; each piece must drain before the next.
        const std::size_t pieces = (CmdStr.size() + kDonglePieceLength - 1) / kDonglePieceLength;
        for (std::size_t at = 0; at < CmdStr.size(); at += kDonglePieceLength) {
          SendCmd(CmdStr.substr(at, kDonglePieceLength),
                  meaning + ", piece " + std::to_string(at / kDonglePieceLength + 1) + " of " +
                      std::to_string(pieces));
          Delay(kPiecePause);
        }
      } else {
        SendCmd(CmdStr, meaning);
        if (dialect->PauseAfterBlock) Delay(kLargeBlockPause);
      }

      const auto received = ReadReply();
      const std::int32_t length = StripEcho(static_cast<std::int32_t>(CmdStr.size()), received);
      const auto reported = CheckBlockReply(LoaderType, length, Response);
      if (!reported || *reported != checksum) {
        LastProgrammingFailure = {.At = Step::BlockReply,
                                  .Mcu = mcu,
                                  .EntryAnswered = entryAnswered[static_cast<std::size_t>(mcu)],
                                  .ApplicationDetected = !MCInBootloaderStatus,
                                  .Block = block,
                                  .Blocks = plan.BlocksPerMcu,
                                  .Offset = blockOffset,
                                  .Received = received,
                                  .ReplyLength = length,
                                  .ExpectedReplyLength = dialect->ReplyLength,
                                  .Expected = checksum,
                                  .Reported = reported,
                                  .ChecksumDigits = dialect->ChecksumBits / 4,
                                  .Waited = kBlockTimeout};
        if (reported) ShowStatus(N_("Checksum error."));
        CmdStr.assign(kAbortCommand);
        SendCmd(CmdStr, "abort");
        return false;
      }
      ShowStatus(UserText([percent = ProgressPercent(offset, StartAddress, end), mcu] {
        return McuProgressText(percent, mcu);
      }));
      FrontEnd.ShowProgress(++blocksDone, totalBlocks);
    } while (offset < end);

    Transact(kFinishCommand, OfMcu("finish", mcu));
  }
  return true;
}

}  // namespace qnf
