#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A trace read back (transport/PortTrace.h writes it): what the command was, what went over the
// wire and what the person saw, each with the number of its line, so that a replay can say where
// it parted from the record. Pure: nothing here opens a socket or a file.
namespace qnf {

// The formats this tool reads: 1, the traces from before the format line, and 2.
inline constexpr int kFirstTraceFormat = 1;
inline constexpr int kLastTraceFormat = 2;

// A trace is a customer's file: what it says is bounded before anything acts on it. A trace keeps
// its first 8 MiB and its last 4 MiB, and its longest line is a datagram of 64 KiB in hex and as
// characters; the simulator's reader takes the same bounds.
inline constexpr std::int64_t kLargestTraceBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kLongestTraceLine = 1024 * 1024;
// The longest command is an update of the largest image through the dongle and an hour's watching
// of its power cycle: well within a day.
inline constexpr std::chrono::hours kLatestTraceStamp{24};
// The command line and the window watch a power cycle for an hour at most; twice that leaves room
// for a later version's longer wait without a replay that watches for years.
inline constexpr std::chrono::seconds kLongestTracedWatching{2 * 3600};

// NotSent: a send the system refused, its bytes kept (format 2) or not (format 1's bare
// "not sent: REASON"); the tool went on as after a send that drew no answer.
enum class TracedDirection { Sent, Received, Dropped, NotSent };

struct TracedDatagramLine {
  TracedDirection Direction;
  std::vector<std::uint8_t> Bytes;
  int Line;             // from 1, the format line counted
  std::string Meaning;  // empty when the line names none
  // False for format 1's refused send, which kept no bytes: whatever the tool sends in its place
  // is taken, as the simulator takes it.
  bool BytesKnown = true;
};

// A text the person saw: "status", "box", "standard error", "details" or "confirmation", and the
// text between its quotes.
struct TracedText {
  std::string Kind;
  std::string Text;
  int Line;
};

struct ReadTrace {
  int Format = kFirstTraceFormat;
  std::string Command;      // the header's command line, as written
  std::string CommandWord;  // "update", "version", ... from it; empty when it names none
  std::string Image;        // empty: "image none"
  std::optional<std::int64_t> ImageSize;
  std::optional<std::string> ImageSha256;  // none: no such line, or "unknown"
  std::string Address;
  bool Dongle = false;
  std::string EntryGuard;
  std::optional<int> WatchingSeconds;  // "watching the power cycle for N s"
  std::vector<TracedDatagramLine> Datagrams;
  std::vector<TracedText> Texts;
  std::string Outcome;           // empty: the trace ends before its outcome
  std::optional<int> CutAt;      // the line that says lines were left out
  std::optional<int> NotSentAt;  // the first send the system refused
};

// Why a text cannot be read as a trace, in one sentence.
struct TraceUnreadable {
  std::string Reason;
};

// A time or a wait beyond the bounds above, or a line longer than kLongestTraceLine, is refused
// with its line named.
std::variant<ReadTrace, TraceUnreadable> ReadTraceText(std::string_view text);

}  // namespace qnf
