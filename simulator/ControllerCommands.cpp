/*
 * Sorts each datagram by its exact text or its shape alone, keeping no state: the caller supplies
 * whether a sync came before.
 */
#include "simulator/ControllerCommands.h"

#include <algorithm>

#include "simulator/LoaderDialects.h"

namespace qnf::sim {

CommandKind ClassifyCommand(std::string_view d, bool afterSync) {
  if (d == kWakeCommand) return CommandKind::WakeUU;
  if (d == kWakeByteNul || d == kWakeByteU) return CommandKind::WakeByte;
  if (d == kDotCommand) return afterSync ? CommandKind::Attention : CommandKind::EchoProbe;
  if (d == kVersionCommand) return CommandKind::Version;
  if (d == kIdentifyCommand) return CommandKind::Identify;
  // Digit and guard are not checked here, so even ":Q" followed directly by CR counts as an entry.
  if (d.starts_with(kEntryPrefix) && d.size() > kEntryPrefix.size() && d.back() == kEntryEnd) {
    return CommandKind::Entry;
  }
  if (d == kSyncCommand) return CommandKind::Sync;
  if (d.size() == 3 && d[0] == kSelectLetter && d[2] == kSelectEnd) return CommandKind::Select;
  if (d == kDongleSetupCommand) return CommandKind::AtSetup;
  if (d == kAbortCommand) return CommandKind::Abort;
  if (d == kFinishCommand) return CommandKind::Finish;
  // all_of is true for an empty range, so without the empty test an empty datagram would become a
  // block.
  if (!d.empty() && std::all_of(d.begin(), d.end(), IsNibbleCharacter)) return CommandKind::Block;
  return CommandKind::Unknown;
}

int McuNumber(char digit) {
  return digit >= '1' && digit <= '9' ? digit - '0' : 0;
}

}  // namespace qnf::sim
