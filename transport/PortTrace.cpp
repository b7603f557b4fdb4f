/*
 * Turns a port's events into time-stamped text lines and writes them to a stream within a size
 * bound. Every event method ends in Line, which writes the text at once while it fits the head
 * budget and otherwise queues it in a tail that sheds its oldest lines. Finish writes out that
 * tail; the destructor calls it at the latest, so the stream must outlive the trace. Events that
 * come after Finish are ignored.
 */
#include "transport/PortTrace.h"

#include <cstdio>

namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Two digits and a space per byte, one more than the text needs: bytes 0A FF give "0A FF".
  text.reserve(bytes.size() * 3);
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

// Printable ASCII as it is, every other byte as '.'.
std::string Printable(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const std::uint8_t byte : bytes) {
    // A line break in the data also becomes '.', so a datagram stays on one trace line with one
    // character per byte.
    text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
  }
  return text;
}

}  // namespace

TPortTrace::TPortTrace(std::ostream& out, std::size_t headBytes, std::size_t tailBytes)
    : Out(out), HeadBytes(headBytes), TailBytes(tailBytes) {}

TPortTrace::~TPortTrace() {
  Finish();
}

void TPortTrace::Begin(std::string_view what) {
  // Later stamps count from here, so this must be set before the note is stamped.
  Start = std::chrono::steady_clock::now();
  Note(what);
}

void TPortTrace::Sent(std::span<const std::uint8_t> datagram) {
  Datagram("sent", datagram);
}

void TPortTrace::Received(std::span<const std::uint8_t> datagram) {
  Datagram("received", datagram);
}

void TPortTrace::Dropped(std::span<const std::uint8_t> datagram) {
  Datagram("dropped", datagram);
}

void TPortTrace::TimedOut(std::uint32_t timeoutMs) {
  Line("time-out after " + std::to_string(timeoutMs) + " ms");
}

void TPortTrace::Paused(std::chrono::milliseconds pause) {
  Line("pause " + std::to_string(pause.count()) + " ms");
}

void TPortTrace::Note(std::string_view text) {
  Line(std::string(text));
}

void TPortTrace::Datagram(std::string_view direction, std::span<const std::uint8_t> bytes) {
  char head[32];
  // The precision bounds the read, as a string_view need not end in a zero. Padding to 8 fits
  // "received", the longest direction passed here.
  std::snprintf(head, sizeof head, "%-8.*s %5zu  ", static_cast<int>(direction.size()),
                direction.data(), bytes.size());
  Line(head + Hex(bytes) + "  |" + Printable(bytes) + "|");
}

void TPortTrace::Line(std::string_view text) {
  if (Finished) return;
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%10.1f ms  ", ms);
  std::string line = stamp;
  line += text;
  line += '\n';
  if (Written + line.size() <= HeadBytes) {
    Written += line.size();
    Out << line;
    return;
  }
  TailSize += line.size();
  Tail.push_back(std::move(line));
  // With TailBytes 100 and lines of 60 and 30 queued, a new one of 40 makes 130, so the 60 goes
  // and 70 remain. A line longer than TailBytes pushes out everything, itself included.
  while (TailSize > TailBytes && !Tail.empty()) {
    TailSize -= Tail.front().size();
    Tail.pop_front();
    ++LeftOut;
  }
}

void TPortTrace::Finish() {
  // A second call, such as the destructor's after an explicit one, must not write the tail again.
  if (Finished) return;
  Finished = true;
  if (LeftOut > 0) Out << "... " << LeftOut << " lines left out to keep the trace bounded ...\n";
  for (const std::string& line : Tail) Out << line;
  Tail.clear();
  Out.flush();
}
