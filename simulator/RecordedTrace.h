#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qnf::sim {

// The trace formats a replay reads: 1, the tool's first traces, which had no format line, and 2,
// which names itself on its first line and records the bytes of a send the system refused.
inline constexpr int kNewestTraceFormat = 2;
inline constexpr std::string_view kTraceFormatLead = "WiFiUpdate trace format ";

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
  std::string Image;  // as the header quotes it, quotes included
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

// A trace the replay cannot read: a line it needs is malformed, or the file is not a trace or of
// a format it does not know. The message names the line.
class TraceRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a trace as the tool wrote it (LF or CRLF line ends). Throws TraceRefused.
RecordedTrace ReadRecordedTrace(std::istream& in);

}  // namespace qnf::sim
