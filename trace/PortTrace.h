#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "trace/TraceFormat.h"

// What support needs to know of a command before its first datagram: what ran and with which
// inputs. Texts are UTF-8.
struct TraceHeader {
  std::string Command;                    // as the person gave it
  std::string Image;                      // the image file's name; empty when the command has none
  std::optional<std::int64_t> ImageSize;  // at the command's start; none when it cannot be read
  // The image's SHA-256 (64 lower-case hex digits) at the command's start, which tells one image
  // from another whatever its name; none when it cannot be read.
  std::optional<std::string> ImageSha256;
  std::string Address;
  bool Dongle = false;
  std::string EntryGuard;
};

// A text from outside (a file name, a typed address, a label) kept to one line: a control
// character as a middle dot, as a trace shows a byte with no character; characters beyond ASCII
// stay as they are.
std::string OneLine(std::string_view text);

// How a command ended, for the trace's last lines.
struct TraceOutcome {
  std::string_view Name;        // the outcome's name, as the command line's exit status names it
  std::string_view LastStatus;  // the status line's last text
  std::string_view LastBox;     // the last box's text; empty when none was shown
};

// What went over the wire during one command, for support: every datagram sent, received or
// dropped, with a millisecond timestamp from the command's start, its direction, its length, its
// bytes in hex and as printable ASCII and what it meant to the tool; every pause and every read
// that timed out; every status text and colour, and every box with its details, as the person saw
// them; before all of it the tool's version, the local time and the command's inputs, after it the
// outcome. A trace never grows without bound: past its limit only the beginning and the most
// recent lines are kept, the place of the lines left out marked, since the end is where a failure
// shows.
class TPortTrace {
 public:
  // The first line of every trace, before any timestamp (trace/TraceFormat.h).
  static constexpr std::string_view kFormatLine = qnf::kTraceFormatLine;

  static constexpr std::size_t kDefaultHeadBytes = 8 * 1024 * 1024;
  static constexpr std::size_t kDefaultTailBytes = 4 * 1024 * 1024;

  explicit TPortTrace(std::ostream& out, std::size_t headBytes = kDefaultHeadBytes,
                      std::size_t tailBytes = kDefaultTailBytes);
  ~TPortTrace();  // writes the kept tail
  TPortTrace(const TPortTrace&) = delete;
  TPortTrace& operator=(const TPortTrace&) = delete;

  // Starts the clock and writes the header: the format line, the tool's version, the local date
  // and time, then `header`.
  void Begin(const TraceHeader& header);
  void Sent(std::span<const std::uint8_t> datagram);
  void Received(std::span<const std::uint8_t> datagram);
  void Dropped(std::span<const std::uint8_t> datagram);  // taken off the socket unread
  // A send the system refused (an earlier datagram's "port unreachable", for one): the bytes
  // that did not go, so that a replay of the trace still knows what the tool meant to send.
  void NotSent(std::span<const std::uint8_t> datagram, std::string_view reason);
  void TimedOut(std::uint32_t timeoutMs);
  void Paused(std::chrono::milliseconds pause);
  void Note(std::string_view text);
  // What the next datagram sent means ("identify", "block 3 of 4, MCU 1"); the datagrams received
  // after it are read as its replies.
  void Label(std::string_view meaning);
  // What the person was shown: the status line's text and colour, and a box ("box", or "standard
  // error" for a failure no command foresees) with its details.
  void Status(std::string_view text);
  void Colour(std::string_view colour);
  // What the watching after an update showed beside the status line.
  void Confirmation(std::string_view text);
  void Box(std::string_view kind, std::string_view text, std::string_view details);
  // Puts everything traced so far into the stream, the kept tail included, and flushes it, so
  // that the file can be read while the command waits on the person.
  void Flush();
  // Writes the outcome, then finishes.
  void End(const TraceOutcome& outcome);
  // Writes the kept tail now; later lines are ignored.
  void Finish();

 private:
  void Datagram(std::string_view direction, std::span<const std::uint8_t> bytes,
                std::string_view meaning);
  void Line(std::string_view text);

  std::ostream& Out;
  std::size_t HeadBytes;
  std::size_t TailBytes;
  std::size_t Written = 0;
  std::deque<std::string> Tail;
  std::size_t TailSize = 0;
  std::size_t LeftOut = 0;
  bool Finished = false;
  std::string NextMeaning;
  std::string Awaited;
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
};
