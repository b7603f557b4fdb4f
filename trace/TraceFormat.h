#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The trace's line format, written by TPortTrace and read by the tool's replay and the simulator's
// alike: what names the format, what marks lines left out, and the bounds a reader holds a
// customer's trace to.
namespace qnf {

// The first line of every trace, before any timestamp: what the file is and the version of its
// line format, which a reader checks before it trusts a line. Raised when a line that a reader
// depends on changes; traces without this line are of format 1 and read as this one.
inline constexpr std::string_view kTraceFormatLead = "WiFiUpdate trace format ";
inline constexpr std::string_view kTraceFormatLine = "WiFiUpdate trace format 2";
// The formats read: 1, the traces from before the format line, and 2.
inline constexpr int kFirstTraceFormat = 1;
inline constexpr int kLastTraceFormat = 2;
static_assert(kTraceFormatLine.starts_with(kTraceFormatLead) &&
                  kTraceFormatLine.substr(kTraceFormatLead.size()) == "2" && kLastTraceFormat == 2,
              "the format line names the last format read");

// The one line without a timestamp besides the format line: "... N lines left out to keep the
// trace bounded ...", where the kept beginning meets the kept end.
inline constexpr std::string_view kTraceCutLead = "... ";
inline constexpr std::string_view kTraceCutMark = " lines left out to keep the trace bounded ...";

inline std::string TraceCutLine(std::size_t leftOut) {
  return std::string(kTraceCutLead) + std::to_string(leftOut) + std::string(kTraceCutMark);
}

inline bool IsTraceCutLine(std::string_view line) {
  return line.size() > kTraceCutLead.size() + kTraceCutMark.size() &&
         line.starts_with(kTraceCutLead) && line.ends_with(kTraceCutMark);
}

// What ends a line's timestamp, before the line's own text: "    12.3 ms  sent ...".
inline constexpr std::string_view kTraceStampEnd = " ms  ";

// A byte with no printable character, in the characters' column: a middle dot in UTF-8, so that a
// '.' there is always the byte 2E.
inline constexpr std::string_view kTraceNoCharacter = "\xC2\xB7";

// A trace is a customer's file: what it says is bounded before anything acts on it. A trace keeps
// its first 8 MiB and its last 4 MiB, and its longest line is a datagram of 64 KiB in hex and as
// characters.
inline constexpr std::int64_t kLargestTraceBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kLongestTraceLine = 1024 * 1024;
inline constexpr std::size_t kLongestTracedDatagram = 64 * 1024;
// The longest command is an update of the largest image through the dongle and an hour's watching
// of its power cycle: well within a day.
inline constexpr std::chrono::hours kLatestTraceStamp{24};
// The tool's longest read waits 10 s; a replay waits on what a trace says it waited.
inline constexpr std::chrono::seconds kLongestTracedTimeOut{60};
// The command line and the window watch a power cycle for an hour at most; twice that leaves room
// for a later version's longer wait without a replay that watches for years.
inline constexpr std::chrono::seconds kLongestTracedWatching{2 * 3600};

}  // namespace qnf
