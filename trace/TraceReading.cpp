#include "trace/TraceReading.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "platform/Translation.h"
#include "trace/PortTrace.h"

namespace qnf {
namespace {

constexpr std::string_view kStampEnd = kTraceStampEnd;
constexpr std::string_view kVersionLead = "version ";
constexpr std::string_view kTimeOutLead = "time-out after ";
constexpr std::string_view kTimeOutEnd = " ms";
constexpr std::string_view kProgramWord = "wifiupdate-cli";
constexpr std::string_view kNotSent = "not sent";
// Format 1's refused send: the system's reason, without the datagram's bytes.
constexpr std::string_view kNotSentWithoutBytes = "not sent: ";
constexpr std::string_view kWatchingLead = "watching the power cycle for ";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kNoCharacter = kTraceNoCharacter;

// The texts the person saw, as their lines begin; "standard error" before "status" matters not,
// since each is followed by its quote.
constexpr std::string_view kTextKinds[] = {"status", "box", "standard error", "details",
                                           "confirmation"};

struct DirectionWord {
  std::string_view Word;
  TracedDirection Direction;
};
constexpr DirectionWord kDirections[] = {{"sent", TracedDirection::Sent},
                                         {"received", TracedDirection::Received},
                                         {"dropped", TracedDirection::Dropped},
                                         {"not sent", TracedDirection::NotSent}};

std::optional<long long> Number(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The text between the first quote and the last, as a trace quotes a text that may hold quotes.
std::optional<std::string> Quoted(std::string_view text) {
  const auto first = text.find('"');
  const auto last = text.rfind('"');
  if (first == std::string_view::npos || last == first) return std::nullopt;
  return std::string(text.substr(first + 1, last - first - 1));
}

struct StampedLine {
  double Ms;
  std::string_view Text;
};

// "    12.3 ms  sent ...": its milliseconds and its text; none for a line without a timestamp.
std::optional<StampedLine> Stamped(std::string_view line) {
  const auto start = line.find_first_not_of(' ');
  const auto end = line.find(kStampEnd);
  if (start == std::string_view::npos || end == std::string_view::npos || end <= start) {
    return std::nullopt;
  }
  const std::string_view number = line.substr(start, end - start);
  double ms = 0;
  const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), ms);
  // Out of range is still a number, refused by its bounds below rather than taken for text.
  if ((error != std::errc() && error != std::errc::result_out_of_range) ||
      stop != number.data() + number.size()) {
    return std::nullopt;
  }
  if (error == std::errc::result_out_of_range) ms = std::numeric_limits<double>::infinity();
  return StampedLine{ms, line.substr(end + kStampEnd.size())};
}

// A time that no command of the tool's could have written: the replay would wait on it.
std::optional<TraceUnreadable> StampBeyondBounds(const StampedLine& stamped, std::string_view line,
                                                 int number) {
  constexpr double kLatestMs = std::chrono::duration<double, std::milli>(kLatestTraceStamp).count();
  if (stamped.Ms >= 0 && stamped.Ms <= kLatestMs) return std::nullopt;
  const std::string_view stamp = line.substr(0, line.find(kStampEnd));
  return TraceUnreadable{
      Tr("line {1}: its time \"{2} ms\" is out of range: a trace's times run "
         "from 0 to {3} ms",
         number, stamp.substr(stamp.find_first_not_of(' ')), static_cast<long long>(kLatestMs))};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

using DatagramRead = std::variant<TracedDatagramLine, TraceUnreadable>;

// "sent       128  30 33 ... 31  |030...1|  block 1 of 4, MCU 1": the length, the bytes in hex,
// the ASCII column (walked byte by byte, since a datagram may hold a bar) and the meaning; none
// for a line of another kind.
std::optional<DatagramRead> Datagram(std::string_view text, int line) {
  const DirectionWord* direction = nullptr;
  for (const DirectionWord& row : kDirections) {
    if (text.starts_with(row.Word) && text.substr(row.Word.size()).starts_with(' ')) {
      direction = &row;
    }
  }
  if (!direction) return std::nullopt;
  std::string_view rest = text.substr(direction->Word.size());
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  const auto lengthEnd = rest.find(' ');
  const auto length = Number(rest.substr(0, lengthEnd));
  if (!length || *length < 0 || *length > static_cast<long long>(kLongestTracedDatagram) ||
      lengthEnd == std::string_view::npos) {
    return TraceUnreadable{
        Tr("line {1}: the datagram's length \"{2}\" cannot be read: a datagram "
           "holds 0 to {3} bytes",
           line, rest.substr(0, lengthEnd), kLongestTracedDatagram)};
  }
  rest.remove_prefix(lengthEnd);
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  TracedDatagramLine datagram{direction->Direction, {}, line, {}};
  for (long long i = 0; i < *length; ++i) {
    if (i > 0) {
      if (rest.empty() || rest.front() != ' ') break;
      rest.remove_prefix(1);
    }
    if (rest.size() < 2 || HexDigit(rest[0]) < 0 || HexDigit(rest[1]) < 0) break;
    datagram.Bytes.push_back(static_cast<std::uint8_t>(HexDigit(rest[0]) * 16 + HexDigit(rest[1])));
    rest.remove_prefix(2);
  }
  if (datagram.Bytes.size() != static_cast<std::size_t>(*length)) {
    return TraceUnreadable{Tr("line {1}: it says {2} bytes, but holds {3} in hex", line, *length,
                              datagram.Bytes.size())};
  }
  // An empty datagram's column follows its length with nothing between.
  const std::string_view columnStart = datagram.Bytes.empty() ? "|" : "  |";
  if (!rest.starts_with(columnStart)) return datagram;
  rest.remove_prefix(columnStart.size());
  // The characters' column is only shown: the bytes are the hex's. As written it has a middle dot
  // in UTF-8 for a byte without a character; a trace saved again in another code page has another
  // character there, of one byte or more, and its column ends at the first bar from the bytes'
  // count on that the meaning or the line's end follows.
  std::size_t width = 0;
  for (const std::uint8_t byte : datagram.Bytes) {
    width += byte >= 0x20 && byte < 0x7F ? 1 : kNoCharacter.size();
  }
  const auto closes = [rest](std::size_t at) {
    return at < rest.size() && rest[at] == '|' &&
           (at + 1 == rest.size() || rest.substr(at + 1).starts_with("  "));
  };
  std::size_t end = width;
  if (!closes(end)) {
    end = datagram.Bytes.size();
    while (end < rest.size() && !closes(end)) ++end;
    if (end >= rest.size()) return datagram;
  }
  rest.remove_prefix(end + 1);
  if (rest.starts_with("  ")) datagram.Meaning.assign(rest.substr(2));
  return datagram;
}

// "wifiupdate-cli update fw.QNF --address ..." or the window's "update": the command's word.
std::string CommandWordOf(std::string_view command) {
  std::vector<std::string_view> words;
  while (!command.empty()) {
    const auto end = command.find(' ');
    if (end != 0) words.push_back(command.substr(0, end));
    command.remove_prefix(end == std::string_view::npos ? command.size() : end + 1);
  }
  if (words.empty()) return {};
  if (words.size() > 1 && words.front() == kProgramWord) return std::string(words[1]);
  return words.front() == kProgramWord ? std::string() : std::string(words.front());
}

// "watching the power cycle for N s": the seconds, or why they cannot be replayed.
std::variant<int, TraceUnreadable> WatchingSeconds(std::string_view seconds, int line) {
  long long value = -1;
  const auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
  if (error != std::errc() || end != seconds.data() + seconds.size() || seconds.empty() ||
      value < 0 || value > kLongestTracedWatching.count()) {
    return TraceUnreadable{
        Tr("line {1}: the watching of the power cycle for \"{2} s\" is out of "
           "range: the tool watches from 0 to {3} s",
           line, seconds, kLongestTracedWatching.count())};
  }
  return static_cast<int>(value);
}

// "time-out after N ms": the milliseconds, or why a replay cannot wait them.
std::variant<std::uint32_t, TraceUnreadable> TimeOut(std::string_view waited, int line) {
  std::string_view digits = waited;
  if (digits.ends_with(kTimeOutEnd)) digits.remove_suffix(kTimeOutEnd.size());
  constexpr auto kLongestMs = std::chrono::milliseconds(kLongestTracedTimeOut).count();
  const auto ms = Number(digits);
  if (!ms || *ms < 0 || *ms > kLongestMs) {
    return TraceUnreadable{
        Tr("line {1}: its time-out \"{2}\" is out of range: the tool waits from 0 to {3} ms", line,
           waited, kLongestMs)};
  }
  return static_cast<std::uint32_t>(*ms);
}

// A header or body line after its timestamp, into the trace; why it cannot be, for a line whose
// values are out of range or a datagram that cannot be read.
std::optional<TraceUnreadable> ReadLine(const StampedLine& stamped, int line, double stepBeforeMs,
                                        ReadTrace& trace) {
  const std::string_view text = stamped.Text;
  // A send the system refused: "not sent" with the datagram's bytes and the system's reason, or in
  // format 1, without its bytes, "not sent: REASON".
  if (text.starts_with(kNotSent) && !trace.NotSentAt) trace.NotSentAt = line;
  if (text.starts_with(kNotSentWithoutBytes)) {
    trace.Datagrams.push_back({TracedDirection::NotSent,
                               {},
                               line,
                               std::string(text.substr(kNotSentWithoutBytes.size())),
                               false,
                               stamped.Ms,
                               stepBeforeMs});
    return std::nullopt;
  }
  if (auto datagram = Datagram(text, line)) {
    if (auto* refused = std::get_if<TraceUnreadable>(&*datagram)) return std::move(*refused);
    TracedDatagramLine& read = std::get<TracedDatagramLine>(*datagram);
    // A reply answers a send: one before any is no trace the tool wrote, and no replay can time it.
    if (trace.Datagrams.empty() && (read.Direction == TracedDirection::Received ||
                                    read.Direction == TracedDirection::Dropped)) {
      return TraceUnreadable{
          Tr("line {1}: a datagram received before the tool sent anything", line)};
    }
    read.Ms = stamped.Ms;
    read.StepBeforeMs = stepBeforeMs;
    trace.Datagrams.push_back(std::move(read));
    return std::nullopt;
  }
  for (const std::string_view kind : kTextKinds) {
    if (text.starts_with(kind) && text.substr(kind.size()).starts_with(" \"")) {
      if (auto quoted = Quoted(text.substr(kind.size()))) {
        trace.Texts.push_back({std::string(kind), std::move(*quoted), line});
      }
      return std::nullopt;
    }
  }
  const auto after = [text](std::string_view lead) -> std::optional<std::string_view> {
    if (!text.starts_with(lead)) return std::nullopt;
    return text.substr(lead.size());
  };
  if (const auto waited = after(kTimeOutLead)) {
    auto ms = TimeOut(*waited, line);
    if (auto* refused = std::get_if<TraceUnreadable>(&ms)) return std::move(*refused);
    trace.TimeOuts.push_back({std::get<std::uint32_t>(ms), line});
  } else if (const auto version = after(kVersionLead)) {
    if (trace.ToolVersion.empty()) trace.ToolVersion.assign(*version);
  } else if (const auto command = after("command ")) {
    trace.Command.assign(*command);
    trace.CommandWord = CommandWordOf(*command);
  } else if (const auto sha = after("image sha256 ")) {
    if (*sha != "unknown") trace.ImageSha256.emplace(*sha);
  } else if (text == "image none") {
    trace.Image.clear();
  } else if (text.starts_with("image \"")) {
    const auto name = Quoted(text);
    if (name) trace.Image = *name;
    const auto comma = text.rfind("\", ");
    if (comma != std::string_view::npos && text.ends_with(" bytes")) {
      const std::string_view size = text.substr(comma + 3, text.size() - comma - 3 - 6);
      if (const auto bytes = Number(size)) trace.ImageSize = *bytes;
    }
  } else if (const auto address = after("address ")) {
    if (auto quoted = Quoted(*address)) trace.Address = std::move(*quoted);
  } else if (text == "dongle ticked" || text == "dongle not ticked") {
    trace.Dongle = text == "dongle ticked";
  } else if (const auto guard = after("entry guard ")) {
    if (auto quoted = Quoted(*guard)) trace.EntryGuard = std::move(*quoted);
  } else if (const auto watching = after(kWatchingLead)) {
    if (watching->ends_with(" s")) {
      auto seconds = WatchingSeconds(watching->substr(0, watching->size() - 2), line);
      if (auto* refused = std::get_if<TraceUnreadable>(&seconds)) return std::move(*refused);
      trace.WatchingSeconds = std::get<int>(seconds);
    }
  } else if (const auto outcome = after("outcome ")) {
    trace.Outcome.assign(*outcome);
  }
  return std::nullopt;
}

}  // namespace

std::variant<ReadTrace, TraceUnreadable> ReadTraceText(std::string_view text) {
  ReadTrace trace;
  bool versionSeen = false;
  int line = 0;
  double stepBeforeMs = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view current = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line;
    if (current.size() > kLongestTraceLine) {
      return TraceUnreadable{
          Tr("line {1}: it is longer than any line a trace holds ({2} bytes at "
             "most)",
             line, kLongestTraceLine)};
    }
    // A trace copied through Windows may come back with CR LF, and from an editor with a mark of
    // its encoding.
    if (current.ends_with('\r')) current.remove_suffix(1);
    if (line == 1 && current.starts_with(kUtf8Bom)) current.remove_prefix(kUtf8Bom.size());
    if (line == 1 && current.starts_with(kTraceFormatLead)) {
      const auto format = Number(current.substr(kTraceFormatLead.size()));
      if (!format || *format < kFirstTraceFormat) {
        return TraceUnreadable{Tr("its format line \"{1}\" names no format", OneLine(current))};
      }
      if (*format > kLastTraceFormat) {
        static_assert(kLastTraceFormat == kFirstTraceFormat + 1, "the text names two formats");
        return TraceUnreadable{
            Tr("it is of trace format {1}, written by a later version; this "
               "version reads formats {2} and {3}",
               *format, kFirstTraceFormat, kLastTraceFormat)};
      }
      trace.Format = static_cast<int>(*format);
      continue;
    }
    if (IsTraceCutLine(current)) {
      if (!trace.CutAt) {
        trace.CutAt = line;
        trace.CutText.assign(current);
      }
      continue;
    }
    const auto stamped = Stamped(current);
    if (!versionSeen) {
      // Every trace, of any format this tool reads, starts with the tool's version.
      if (!stamped || !stamped->Text.starts_with(kVersionLead)) {
        return TraceUnreadable{
            Tr("it is not a trace: line {1} is neither a trace's format line nor its version line",
               line)};
      }
      versionSeen = true;
    }
    if (!stamped) continue;
    if (auto refused = StampBeyondBounds(*stamped, current, line)) return std::move(*refused);
    if (auto refused = ReadLine(*stamped, line, stepBeforeMs, trace)) return std::move(*refused);
    if (trace.Datagrams.empty() || trace.Datagrams.back().Line != line ||
        trace.Datagrams.back().Direction != TracedDirection::Dropped) {
      stepBeforeMs = stamped->Ms;
    }
  }
  if (!versionSeen)
    return TraceUnreadable{std::string(Tr("it is not a trace: it holds no version line"))};
  trace.Lines = line;
  return trace;
}

std::optional<TracedDatagramLine> ReadDatagramLine(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto stamped = Stamped(line);
  if (!stamped) return std::nullopt;
  auto datagram = Datagram(stamped->Text, 0);
  if (!datagram || !std::holds_alternative<TracedDatagramLine>(*datagram)) return std::nullopt;
  TracedDatagramLine read = std::get<TracedDatagramLine>(std::move(*datagram));
  read.Ms = stamped->Ms;
  return read;
}

}  // namespace qnf
