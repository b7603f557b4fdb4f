/*
 * Turns the events of one command into timestamped text lines on a stream the caller owns. The
 * public methods word their event and pass it to Line, which writes it at once while the head's
 * budget lasts and otherwise queues it in Tail, dropping the oldest queued lines when that grows
 * too large. Flush writes the queue behind a mark that counts the dropped lines, and Finish does
 * so a last time and shuts the trace. Call Begin first, and Label before the datagram it
 * describes.
 */
#include "trace/PortTrace.h"

#include <cstdio>
#include <ctime>

#include "platform/LocalTime.h"

namespace {

// Set by the build from the project's version.
constexpr std::string_view kProgramVersion = QNF_VERSION;

using qnf::kTraceNoCharacter;

// Two digits a byte with a space between, so 0x3A 0x0D becomes "3A 0D"; three characters a byte
// are enough to reserve.
std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

// Printable ASCII as it is, every other byte as kTraceNoCharacter.
std::string Printable(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const std::uint8_t byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
    } else {
      text += kTraceNoCharacter;
    }
  }
  return text;
}

std::string Quoted(std::string_view text) {
  return '"' + OneLine(text) + '"';
}

}  // namespace

std::string OneLine(std::string_view text) {
  std::string line;
  for (const char c : text) {
    // The cast keeps UTF-8 intact: where char is signed, bytes from 0x80 up are negative and would
    // pass for control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      line += kTraceNoCharacter;
    } else {
      line += c;
    }
  }
  return line;
}

namespace {

std::string LocalTimeNow() {
  const std::tm local = qnf::LocalTime(std::time(nullptr));
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

TPortTrace::TPortTrace(std::ostream& out, std::size_t headBytes, std::size_t tailBytes)
    : Out(out), HeadBytes(headBytes), TailBytes(tailBytes) {}

// Writes to Out if End or Finish has not run, so the stream must outlive the trace.
TPortTrace::~TPortTrace() {
  Finish();
}

void TPortTrace::Begin(const TraceHeader& header) {
  Start = std::chrono::steady_clock::now();
  const std::string format = std::string(kFormatLine) + '\n';
  // Written directly because Line would put a timestamp before it; its size still counts towards
  // the head.
  if (Written + format.size() <= HeadBytes) {
    Out << format;
    Written += format.size();
  }
  Line("version " + std::string(kProgramVersion));
  Line("started " + LocalTimeNow() + " local time");
  Line("command " + OneLine(header.Command));
  if (header.Image.empty()) {
    Line("image none");
  } else {
    Line("image " + Quoted(header.Image) + ", " +
         (header.ImageSize ? std::to_string(*header.ImageSize) + " bytes"
                           : std::string("size cannot be read")));
    Line("image sha256 " + (header.ImageSha256 ? OneLine(*header.ImageSha256) : "unknown"));
  }
  Line("address " + Quoted(header.Address));
  Line(header.Dongle ? "dongle ticked" : "dongle not ticked");
  Line("entry guard " + Quoted(header.EntryGuard));
}

void TPortTrace::End(const TraceOutcome& outcome) {
  Line("outcome " + std::string(outcome.Name));
  Line("last status " + Quoted(outcome.LastStatus));
  Line(outcome.LastBox.empty() ? std::string("last box none")
                               : "last box " + Quoted(outcome.LastBox));
  Finish();
}

void TPortTrace::Sent(std::span<const std::uint8_t> datagram) {
  // The meaning is used up by one datagram, while Awaited stays until the next Label. A repeat
  // sent without a new label therefore has no meaning of its own, but its replies are still
  // credited to the last one.
  Datagram("sent", datagram, NextMeaning);
  NextMeaning.clear();
}

void TPortTrace::Received(std::span<const std::uint8_t> datagram) {
  Datagram("received", datagram, Awaited.empty() ? std::string() : "reply to " + Awaited);
}

void TPortTrace::NotSent(std::span<const std::uint8_t> datagram, std::string_view reason) {
  // A label "identify" and a reason "refused" give "identify (refused)"; with no label only the
  // bracketed part remains.
  std::string meaning = std::move(NextMeaning);
  if (!meaning.empty()) meaning += ' ';
  meaning += '(';
  meaning.append(reason);
  meaning += ')';
  Datagram("not sent", datagram, meaning);
  NextMeaning.clear();
}

void TPortTrace::Dropped(std::span<const std::uint8_t> datagram) {
  Datagram("dropped", datagram, {});
}

void TPortTrace::Label(std::string_view meaning) {
  NextMeaning.assign(meaning);
  Awaited.assign(meaning);
}

void TPortTrace::Status(std::string_view text) {
  Line("status " + Quoted(text));
}

void TPortTrace::Confirmation(std::string_view text) {
  Line("confirmation " + Quoted(text));
}

void TPortTrace::Colour(std::string_view colour) {
  Line("colour " + std::string(colour));
}

void TPortTrace::Box(std::string_view kind, std::string_view text, std::string_view details) {
  Line(std::string(kind) + " " + Quoted(text));
  // One trace line for each line of the details: "a\nb" gives two, a final newline adds none, and
  // an empty line in the middle is kept as an empty quoted text.
  while (!details.empty()) {
    const std::size_t end = details.find('\n');
    Line("details " + Quoted(details.substr(0, end)));
    details = end == std::string_view::npos ? std::string_view() : details.substr(end + 1);
  }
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

void TPortTrace::Datagram(std::string_view direction, std::span<const std::uint8_t> bytes,
                          std::string_view meaning) {
  char head[32];
  // The precision is needed because a string_view need not end in a null. For the bytes ":e1\r"
  // sent, the direction is padded to 8 columns and the length 4 to 5, followed by "3A 65 31 0D"
  // and the printable form, where the carriage return shows as kTraceNoCharacter.
  std::snprintf(head, sizeof head, "%-8.*s %5zu  ", static_cast<int>(direction.size()),
                direction.data(), bytes.size());
  std::string line = head + Hex(bytes) + "  |" + Printable(bytes) + "|";
  if (!meaning.empty()) line += "  " + std::string(meaning);
  Line(line);
}

void TPortTrace::Line(std::string_view text) {
  if (Finished) return;
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%10.1f", ms);
  std::string line = stamp;
  line += qnf::kTraceStampEnd;
  line += text;
  line += '\n';
  if (Written + line.size() <= HeadBytes) {
    Written += line.size();
    Out << line;
    return;
  }
  TailSize += line.size();
  Tail.push_back(std::move(line));
  // With a limit of 100 bytes and 90 queued, a line of 20 makes 110, so lines leave from the front
  // until at most 100 remain. A line longer than the whole limit is itself dropped and counted.
  while (TailSize > TailBytes && !Tail.empty()) {
    TailSize -= Tail.front().size();
    Tail.pop_front();
    ++LeftOut;
  }
}

void TPortTrace::Flush() {
  if (Finished) return;
  // The mark goes before the queue because the dropped lines were older than the ones kept.
  // Resetting the count makes a later mark cover only lines dropped since this flush.
  if (LeftOut > 0) {
    const std::string mark = qnf::TraceCutLine(LeftOut) + '\n';
    Out << mark;
    Written += mark.size();
    LeftOut = 0;
  }
  for (const std::string& line : Tail) {
    Out << line;
    Written += line.size();
  }
  Tail.clear();
  TailSize = 0;
  Out.flush();
}

void TPortTrace::Finish() {
  if (Finished) return;
  // Must come before Finished is set, as Flush does nothing afterwards. The early return lets the
  // destructor follow End without writing twice.
  Flush();
  Finished = true;
}
