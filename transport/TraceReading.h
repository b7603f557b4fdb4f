#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A trace read back (transport/PortTrace.h writes it): what the command was, what went over the
// wire and what the person saw, each with the number of its line, so that a replay can say where
// it parted from the record. Pure: nothing here opens a socket, and only ReadTraceFile a file.
namespace qnf {

// The formats this tool reads: 1, the traces from before the format line, and 2.
inline constexpr int kFirstTraceFormat = 1;
inline constexpr int kLastTraceFormat = 2;

// NotSent: a send the system refused, its bytes kept (format 2); the tool went on as after a send
// that drew no answer.
enum class TracedDirection { Sent, Received, Dropped, NotSent };

struct TracedDatagramLine {
  TracedDirection Direction;
  std::vector<std::uint8_t> Bytes;
  int Line;             // from 1, the format line counted
  std::string Meaning;  // empty when the line names none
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

std::variant<ReadTrace, TraceUnreadable> ReadTraceText(std::string_view text);
// The same, of a file; one that cannot be read says why in the system's words.
std::variant<ReadTrace, TraceUnreadable> ReadTraceFile(const std::filesystem::path& file);

}  // namespace qnf
