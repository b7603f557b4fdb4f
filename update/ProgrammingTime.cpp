/*
 * Estimates programming time by adding up the protocol's fixed pauses and the time per block.
 * EstimateProgrammingTime finds the dialect, multiplies BlockTime by the blocks and then by the
 * MCUs, and rounds to milliseconds only at the end, so that small fractions per block are not
 * lost.
 */
#include "update/ProgrammingTime.h"

#include <cstdint>
#include <stdexcept>

#include "protocol/Commands.h"
#include "update/BlockEncoding.h"

namespace qnf {
namespace {

using std::chrono::microseconds;

microseconds SerialLineTime(std::int64_t characters) {
  // Multiplying before dividing keeps the precision that integer division would drop early.
  return microseconds(characters * kDongleBitsPerCharacter * 1'000'000 / kDongleBaudRate);
}

microseconds BlockTime(const LoaderDialect& dialect, bool dongle) {
  // Each byte of a block counts as two characters on the line.
  const std::int64_t commandLength = 2 * std::int64_t{dialect.BlockSize};
  if (dongle && dialect.SentInPiecesByDongle) {
    // Each piece's pause outlasts its trip over the serial line, the reply's included.
    const std::int64_t pieces =
        (commandLength + std::int64_t{kDonglePieceLength} - 1) / std::int64_t{kDonglePieceLength};
    return pieces * microseconds(kPiecePause);
  }
  microseconds time = dialect.PauseAfterBlock ? microseconds(kLargeBlockPause) : microseconds(0);
  if (dongle) time += SerialLineTime(commandLength + dialect.ReplyLength);
  return time;
}

}  // namespace

std::chrono::milliseconds EstimateProgrammingTime(const ProgrammingPlan& plan, bool dongle) {
  const LoaderDialect* dialect = FindDialect(plan.LoaderType);
  if (dialect == nullptr) throw std::invalid_argument("unknown boot-loader type");
  const microseconds perMcu = 2 * microseconds(kAttentionPause) + microseconds(kSelectedPause) +
                              plan.BlocksPerMcu * BlockTime(*dialect, dongle);
  // The settle and exit pauses count once, however many MCUs there are.
  const microseconds total =
      microseconds(kSettlePause) + plan.McuCount * perMcu + microseconds(kExitPause);
  return std::chrono::round<std::chrono::milliseconds>(total);
}

}  // namespace qnf
