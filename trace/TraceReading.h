#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "trace/TraceFormat.h"

// A trace read back (trace/PortTrace.h writes it): what the command was, what went over the wire
// and what the person saw, each with the number of its line, so that a replay can say where it
// parted from the record. The one reader of the format: the tool's replay, the simulator's replay
// and the tests read a trace through it alone.
namespace qnf {

// NotSent: a send the system refused, its bytes kept (format 2) or not (format 1's bare
// "not sent: REASON"); the tool went on as after a send that drew no answer.
enum class TracedDirection { Sent, Received, Dropped, NotSent };

struct TracedDatagramLine {
  TracedDirection Direction;
  std::vector<std::uint8_t> Bytes;
  int Line;             // from 1, the format line counted
  std::string Meaning;  // empty when the line names none; format 1's refused send: its reason
  // False for format 1's refused send, which kept no bytes: whatever the tool sends in its place
  // is taken, as the simulator takes it.
  bool BytesKnown = true;
  double Ms = 0;  // from the command's start
  // When the trace's line before this one was written, a dropped datagram's not counted: datagrams
  // dropped one after another were all waiting before the first was taken.
  double StepBeforeMs = 0;
};

// "time-out after N ms": a read that waited for nothing.
struct TracedTimeOut {
  std::uint32_t WaitedMs;
  int Line;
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
  std::string ToolVersion;  // of the tool that wrote it
  std::string Command;      // the header's command line, as written
  std::string CommandWord;  // "update", "version", ... from it; empty when it names none
  std::string Image;        // without its quotes; empty: "image none"
  std::optional<std::int64_t> ImageSize;
  std::optional<std::string> ImageSha256;  // none: no such line, or "unknown"
  std::string Address;
  std::optional<bool> Dongle;  // none: no such line
  std::string EntryGuard;
  std::optional<int> WatchingSeconds;  // "watching the power cycle for N s"
  std::vector<TracedDatagramLine> Datagrams;
  std::vector<TracedTimeOut> TimeOuts;
  std::vector<TracedText> Texts;
  std::string Outcome;           // empty: the trace ends before its outcome
  std::optional<int> CutAt;      // the line that says lines were left out
  std::string CutText;           // that line, as written
  std::optional<int> NotSentAt;  // the first send the system refused
  int Lines = 0;                 // the number of the trace's last line
};

// Why a trace cannot be read, in one sentence.
struct TraceUnreadable {
  std::string Reason;
};

// Lines end in LF or CR LF, and the first may start with a mark of its encoding, as an editor saves
// a trace. A time or a wait beyond the bounds of trace/TraceFormat.h, a line longer than
// kLongestTraceLine, a datagram line that cannot be read and a datagram received before the tool
// sent anything are refused with their line named.
std::variant<ReadTrace, TraceUnreadable> ReadTraceText(std::string_view text);

// A trace file, read as a customer's file must be: opened without waiting and only when it is a
// regular file (a FIFO or a device is refused at once), its size checked against
// kLargestTraceBytes before anything is read. One that cannot be read says why, in the system's
// words where it has them.
std::variant<ReadTrace, TraceUnreadable> ReadTraceFile(const std::filesystem::path& file);

// One line of a trace as a datagram, "    12.3 ms  sent         4  3A 65 31 0D  |:e1·|  version"
// (its Line is 0); none for any other line, or one that cannot be read.
std::optional<TracedDatagramLine> ReadDatagramLine(std::string_view line);

}  // namespace qnf
