#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "trace/TraceReading.h"

namespace qnf::cli {

// One way a replay went otherwise than its trace: what differs, in a few words for the verdict
// line, and the lines that show it.
struct TraceDifference {
  std::string What;
  std::vector<std::string> Shown;
};

// What the replay and the trace agree on, for the verdict of a replay that behaved as recorded.
struct TraceAgreement {
  std::size_t Sent = 0;
  std::size_t Received = 0;
  std::string Outcome;
};

// Compares the trace of a replay with the trace it replayed: the datagrams sent and received in
// their order (a datagram dropped unread depends on timing alone and is left out), the outcome and
// the texts the person saw. The recorded address is read as `replayAddress` inside the texts, and
// the lines of a box's details that name the trace's own file are left out, since both differ
// from run to run by design.
std::vector<TraceDifference> CompareTraces(const ReadTrace& recorded, const ReadTrace& replayed,
                                           std::string_view replayAddress,
                                           TraceAgreement& agreement);

// `text` with the recorded address read as the replay's where it stands as the address: between
// the quotes the texts put around it, never inside a word ("controller" in "a motor controller")
// or a longer address ("127.0.0.1" in "127.0.0.10").
std::string WithReplayAddress(std::string text, std::string_view recorded, std::string_view replay);

// A datagram's line as a difference shows it: "line 57: sent 4 bytes 3A 65 31 0D (version)"; of
// a long one only the bytes around the byte at `around` (from 0).
std::string ShownDatagram(const TracedDatagramLine& datagram, std::size_t around = 0);

}  // namespace qnf::cli
