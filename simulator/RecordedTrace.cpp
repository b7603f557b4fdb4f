#include "simulator/RecordedTrace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace qnf::sim {
namespace {

// Far beyond the longest line a trace holds (a datagram of 64 KiB in hex and as characters).
constexpr std::size_t kLongestLine = 1024 * 1024;
// The times and waits a trace can hold, with room to spare: the replay waits on them. The longest
// command, an update of the largest image through the dongle and an hour's watching of its power
// cycle, is well within a day; the tool's longest read waits 10 s.
constexpr std::chrono::hours kLatestStamp{24};
constexpr std::chrono::seconds kLongestTimeout{60};
constexpr std::string_view kTimeoutLead = "time-out after ";
constexpr std::string_view kTimeoutEnd = " ms";
// The tool writes a byte that does not print as a middle dot, two bytes in UTF-8.
constexpr std::size_t kDotBytes = 2;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kStampEnd = " ms  ";
constexpr std::string_view kLeftOutLead = "... ";

// The direction columns, eight characters wide, as the tool writes them.
constexpr std::string_view kSent = "sent     ";
constexpr std::string_view kReceived = "received ";
constexpr std::string_view kDropped = "dropped  ";
constexpr std::string_view kNotSent = "not sent ";
constexpr std::string_view kNotSentFormat1 = "not sent: ";

std::string At(std::size_t line) {
  return "line " + std::to_string(line) + ": ";
}

bool Printable(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "    12.3 ms  TEXT": the milliseconds and TEXT; none for a line without a stamp. A time no
// command could have taken is refused with its line.
std::optional<std::pair<double, std::string_view>> StampedLine(std::string_view line,
                                                               std::size_t lineNumber) {
  const std::size_t end = line.find(kStampEnd);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view number = line.substr(0, end);
  number.remove_prefix(std::min(number.find_first_not_of(' '), number.size()));
  double ms = 0;
  const auto [rest, error] = std::from_chars(number.data(), number.data() + number.size(), ms);
  if ((error != std::errc() && error != std::errc::result_out_of_range) ||
      rest != number.data() + number.size() || number.empty()) {
    return std::nullopt;
  }
  constexpr double kLatestMs = std::chrono::duration<double, std::milli>(kLatestStamp).count();
  if (error != std::errc() || !std::isfinite(ms) || ms < 0 || ms > kLatestMs) {
    throw TraceRefused(At(lineNumber) + "its time \"" + std::string(number) +
                       " ms\" is out of range: a trace's times run from 0 to " +
                       std::to_string(static_cast<long long>(kLatestMs)) + " ms");
  }
  return std::pair{ms, line.substr(end + kStampEnd.size())};
}

struct DatagramText {
  std::string Bytes;
  std::string Meaning;
};

// "  N  HH HH ...  |ASCII|  MEANING" after the direction column.
DatagramText ReadDatagram(std::string_view text, std::size_t line) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  std::size_t length = 0;
  const auto [afterLength, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || length > 65536) {
    throw TraceRefused(At(line) + "the datagram's length cannot be read");
  }
  text.remove_prefix(static_cast<std::size_t>(afterLength - text.data()));
  if (!text.starts_with("  ")) throw TraceRefused(At(line) + "no bytes behind the length");
  text.remove_prefix(2);
  DatagramText datagram;
  for (std::size_t i = 0; i < length; ++i) {
    if (i > 0) {
      if (!text.starts_with(' ')) break;
      text.remove_prefix(1);
    }
    if (text.size() < 2 || HexDigit(text[0]) < 0 || HexDigit(text[1]) < 0) break;
    datagram.Bytes += static_cast<char>(HexDigit(text[0]) * 16 + HexDigit(text[1]));
    text.remove_prefix(2);
  }
  if (datagram.Bytes.size() != length) {
    throw TraceRefused(At(line) + "it says " + std::to_string(length) + " bytes, but holds " +
                       std::to_string(datagram.Bytes.size()) + " in hex");
  }
  // The characters' column has a known width, whatever bars it holds itself.
  std::size_t column = 0;
  for (const char byte : datagram.Bytes) {
    column += Printable(static_cast<unsigned char>(byte)) ? 1 : kDotBytes;
  }
  const std::size_t meaning = 2 + 1 + column + 1 + 2;  // "  |" ASCII "|  "
  if (text.size() > meaning) datagram.Meaning = std::string(text.substr(meaning));
  return datagram;
}

// The text between a line's first and last quote.
std::string Unquoted(std::string_view text) {
  const std::size_t first = text.find('"');
  const std::size_t last = text.rfind('"');
  if (first == std::string_view::npos || last <= first) return std::string(text);
  return std::string(text.substr(first + 1, last - first - 1));
}

class Reader {
 public:
  RecordedTrace Read(std::istream& in);

 private:
  void Header(std::string_view text);
  void Take(double ms, std::string_view text);
  RecordedExchange& Current(std::string_view what);

  RecordedTrace Trace;
  std::size_t Line = 0;
  double PreviousMs = 0;
  bool Ended = false;  // past the trace's outcome, or its cut: nothing more is replayed
};

RecordedExchange& Reader::Current(std::string_view what) {
  if (Trace.Exchanges.empty()) {
    throw TraceRefused(At(Line) + std::string(what) + " before the tool sent anything");
  }
  return Trace.Exchanges.back();
}

void Reader::Header(std::string_view text) {
  if (text.starts_with("version ")) {
    Trace.ToolVersion = text.substr(8);
  } else if (text.starts_with("command ")) {
    Trace.Command = text.substr(8);
  } else if (text.starts_with("image sha256 ")) {
    Trace.ImageSha256 = text.substr(13);
  } else if (text.starts_with("image ") && text != "image none") {
    const std::size_t comma = text.rfind("\", ");
    Trace.Image =
        std::string(text.substr(6, comma == std::string_view::npos ? text.npos : comma + 1 - 6));
    if (comma != std::string_view::npos && text.ends_with(" bytes")) {
      std::int64_t size = 0;
      const std::string_view digits = text.substr(comma + 3, text.size() - comma - 3 - 6);
      if (std::from_chars(digits.data(), digits.data() + digits.size(), size).ec == std::errc()) {
        Trace.ImageSize = size;
      }
    }
  } else if (text.starts_with("address ")) {
    Trace.Address = Unquoted(text.substr(8));
  } else if (text == "dongle ticked" || text == "dongle not ticked") {
    Trace.Dongle = text == "dongle ticked";
  } else if (text.starts_with("entry guard ")) {
    Trace.EntryGuard = Unquoted(text.substr(12));
  }
}

void Reader::Take(double ms, std::string_view text) {
  const bool sent = text.starts_with(kSent);
  const bool notSent = text.starts_with(kNotSent) && !text.starts_with(kNotSentFormat1);
  if (sent || notSent) {
    DatagramText datagram = ReadDatagram(text.substr(kSent.size()), Line);
    RecordedExchange& exchange = Trace.Exchanges.emplace_back();
    exchange.Line = Line;
    exchange.Ms = ms;
    exchange.Bytes = std::move(datagram.Bytes);
    exchange.Refused = notSent;
    exchange.Meaning = std::move(datagram.Meaning);
  } else if (text.starts_with(kNotSentFormat1)) {
    RecordedExchange& exchange = Trace.Exchanges.emplace_back();
    exchange.Line = Line;
    exchange.Ms = ms;
    exchange.BytesKnown = false;
    exchange.Refused = true;
    exchange.Meaning = "not sent: " + std::string(text.substr(kNotSentFormat1.size()));
  } else if (text.starts_with(kReceived) || text.starts_with(kDropped)) {
    const bool dropped = text.starts_with(kDropped);
    DatagramText datagram = ReadDatagram(text.substr(kReceived.size()), Line);
    RecordedExchange& exchange = Current("a datagram received");
    // A dropped datagram came at some moment between the tool's last step before its clearing of
    // the input and that clearing: halfway leaves room on both sides.
    const double came = dropped ? (PreviousMs + ms) / 2 : ms;
    auto after = std::chrono::microseconds(std::llround(std::max(0.0, came - exchange.Ms) * 1000));
    if (!exchange.Replies.empty()) after = std::max(after, exchange.Replies.back().After);
    exchange.Replies.push_back({std::move(datagram.Bytes), after, Line, dropped});
  } else if (text.starts_with(kTimeoutLead)) {
    std::string_view digits = text.substr(kTimeoutLead.size());
    if (digits.ends_with(kTimeoutEnd)) digits.remove_suffix(kTimeoutEnd.size());
    std::uint32_t waited = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), waited);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        waited > std::chrono::milliseconds(kLongestTimeout).count()) {
      throw TraceRefused(
          At(Line) + "its time-out \"" + std::string(text.substr(kTimeoutLead.size())) +
          "\" is out of range: the tool waits from 0 to " +
          std::to_string(std::chrono::milliseconds(kLongestTimeout).count()) + " ms");
    }
    if (Trace.Exchanges.empty()) return;
    Trace.Exchanges.back().WaitedMs = std::max(Trace.Exchanges.back().WaitedMs, waited);
  } else if (text.starts_with("outcome ")) {
    Trace.Outcome = text.substr(8);
    Ended = true;
  } else if (Trace.Exchanges.empty()) {
    Header(text);
  }
}

RecordedTrace Reader::Read(std::istream& in) {
  std::string line;
  for (; std::getline(in, line);) {
    ++Line;
    if (line.size() > kLongestLine) {
      throw TraceRefused(At(Line) + "longer than any line a trace holds");
    }
    if (line.ends_with('\r')) line.pop_back();
    std::string_view text = line;
    if (Line == 1) {
      if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
      if (text.starts_with(kTraceFormatLead)) {
        const std::string_view number = text.substr(kTraceFormatLead.size());
        int format = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), format);
        if (error != std::errc() || end != number.data() + number.size() || format < 1) {
          throw TraceRefused("line 1: a trace format that cannot be read: \"" + std::string(text) +
                             "\"");
        }
        if (format > kNewestTraceFormat) {
          throw TraceRefused("the trace is of format " + std::to_string(format) +
                             ", written by a newer tool; this simulator replays formats 1 to " +
                             std::to_string(kNewestTraceFormat));
        }
        Trace.Format = format;
        continue;
      }
      // The tool's first traces began with their first timestamped line.
      if (!StampedLine(text, Line)) {
        throw TraceRefused("not a trace: its first line is neither \"" +
                           std::string(kTraceFormatLead) + "N\" nor a timestamped line");
      }
      Trace.Format = 1;
    }
    if (text.starts_with(kLeftOutLead)) {
      if (!Ended) {
        Trace.Limit = TraceLimit::Cut;
        Trace.LimitLine = Line;
        Trace.LimitText = text;
        Ended = true;
      }
      continue;
    }
    const auto stamped = StampedLine(text, Line);
    if (!stamped) throw TraceRefused(At(Line) + "not a trace line: no timestamp");
    // Past a cut only the outcome is read; past the outcome, nothing.
    if (Ended) {
      if (Trace.Outcome.empty() && stamped->second.starts_with("outcome ")) {
        Trace.Outcome = stamped->second.substr(8);
      }
      continue;
    }
    Take(stamped->first, stamped->second);
    // Datagrams dropped one after another were all waiting before the first was taken.
    if (!stamped->second.starts_with(kDropped)) PreviousMs = stamped->first;
  }
  if (Line == 0) throw TraceRefused("not a trace: the file is empty");
  if (Trace.Limit == TraceLimit::None && Trace.Outcome.empty()) {
    Trace.Limit = TraceLimit::Unended;
    Trace.LimitLine = Line;
    Trace.LimitText = "the trace ends without an outcome";
  }
  return std::move(Trace);
}

}  // namespace

RecordedTrace ReadRecordedTrace(std::istream& in) {
  return Reader().Read(in);
}

}  // namespace qnf::sim
