#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "trace/TraceReading.h"

namespace qnf::sim {

// A datagram that came back to the tool after one it sent, when it came, from that send.
struct RecordedReply {
  std::string Bytes;
  std::chrono::microseconds After{0};
  std::size_t Line = 0;
  // Taken off the tool's socket unread: it must be there before the tool clears its input, and
  // after every reply the tool did read.
  bool Dropped = false;
};

// One datagram the tool sent, and what came back before its next.
struct RecordedExchange {
  std::size_t Line = 0;
  double Ms = 0;  // from the command's start
  std::string Bytes;
  // A format-1 trace recorded a refused send without its bytes: whatever the tool sends in its
  // place is taken.
  bool BytesKnown = true;
  bool Refused = false;  // the system refused the send: the controller never heard it
  std::string Meaning;
  std::vector<RecordedReply> Replies;
  // The longest read that waited for nothing after it, in ms.
  std::uint32_t WaitedMs = 0;
};

// Where a trace stops telling what the tool sent, short of its end.
enum class TraceLimit {
  None,
  Cut,      // lines were left out to keep the trace bounded
  Unended,  // the trace stops without an outcome: the command had not ended
};

struct RecordedTrace {
  int Format = 0;
  std::string ToolVersion;
  std::string Command;
  std::string Image;  // without its quotes; empty: none
  std::optional<std::int64_t> ImageSize;
  std::string ImageSha256;
  std::string Address;
  std::optional<bool> Dongle;
  std::string EntryGuard;  // without its quotes
  std::vector<RecordedExchange> Exchanges;
  TraceLimit Limit = TraceLimit::None;
  std::size_t LimitLine = 0;  // the line of the mark, or the trace's last line
  std::string LimitText;
  std::string Outcome;
};

// A trace the replay cannot read: a line it needs is malformed, or the text is not a trace or of a
// format it does not know. The message names the line.
class TraceRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The exchanges of a trace read by the trace library, up to where it stops telling what the tool
// sent.
RecordedTrace RecordedTraceOf(const ReadTrace& read);

// Reads a trace's text through the trace library. Throws TraceRefused.
RecordedTrace ReadRecordedTrace(std::string_view text);

}  // namespace qnf::sim
