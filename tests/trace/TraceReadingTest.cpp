// The one reader of traces: what it reads of each format and spelling, the same as the tool's
// replay and the simulator's replay take it, and what it refuses, with its line.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/Translation.h"
#include "simulator/RecordedTrace.h"
#include "trace/PortTrace.h"
#include "trace/ReplayHandshake.h"
#include "trace/TraceReading.h"

namespace qnf {
namespace {

// A version query's trace without its format line, as traces were before it; the formats differ in
// nothing else. The dot in the version's ASCII column stands for the CR, 0D.
const std::string kBody =
    "       0.0 ms  version 1.89.0.0\n"
    "       0.8 ms  started 2026-12-16 18:32:29 local time\n"
    "       0.8 ms  command wifiupdate-cli version --address 127.0.0.7 --dongle\n"
    "       0.9 ms  image none\n"
    "       0.9 ms  address \"127.0.0.7\"\n"
    "       0.9 ms  dongle ticked\n"
    "       0.9 ms  entry guard \"GRD1\"\n"
    "       1.0 ms  status \"Trying to connect to a motor controller ...\"\n"
    "      16.3 ms  sent         4  3A 65 31 0D  |:e1\xC2\xB7|  version\n"
    "      16.4 ms  dropped      1  7C  |||\n"
    "      16.5 ms  received     8  65 30 31 30 33 30 42 0D  |e01030B\xC2\xB7|  reply to version\n"
    "      16.6 ms  status \"1.3.40 \"quoted\"\"\n"
    "      16.7 ms  outcome version-shown\n"
    "      16.7 ms  last status \"1.3.40\"\n"
    "      16.7 ms  last box none\n";

const std::string kUpdateHeader =
    "WiFiUpdate trace format 2\n"
    "       0.0 ms  version 1.90.0.0\n"
    "       0.8 ms  started 2026-12-16 18:32:29 local time\n"
    "       0.8 ms  command update\n"
    "       0.9 ms  image \"fw \\\"new\\\".QNF\", 16384 bytes\n"
    "       0.9 ms  image sha256 4161f9aaea170e8cc9193d0798c6c1c5d3a57b1e8ebd634fcbe0353da71e94b7\n"
    "       0.9 ms  address \"127.0.0.1\"\n"
    "       0.9 ms  dongle not ticked\n"
    "       0.9 ms  entry guard \"ENTR\"\n";

std::string WithCrLf(const std::string& text) {
  std::string crlf;
  // Each LF becomes CR LF and other characters pass through. The text must not hold CR LF already,
  // or its CR would be doubled.
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

// kBody's lines from `first` (from 0) on, `count` of them.
std::string BodyLines(std::size_t first, std::size_t count = std::string::npos) {
  std::istringstream in(kBody);
  std::string lines;
  std::size_t number = 0;
  for (std::string line; std::getline(in, line); ++number) {
    // Written as a difference because count may be npos: first + count would wrap round, 9 + npos
    // giving 8, and no line would be kept. The test of number >= first comes before it, so that
    // the subtraction itself cannot wrap.
    if (number >= first && number - first < count) lines += line + "\n";
  }
  return lines;
}

// The byte-order mark as UTF-8 writes it, three bytes in front of the first line. It adds no line,
// so the expected line numbers stay as they are without it.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
const std::string kFormatTwo = std::string(kTraceFormatLine) + "\n";

// A trace as a person hands it over: of either format, saved again on Windows (CR LF) and by an
// editor (a byte-order mark), cut to keep it bounded, or copied before the command ended. Each is
// read alike from its text and from its file, which the tool's replay and the simulator's replay
// both read, and the simulator replays the sends before any cut, with their replies.
struct ReadCase {
  const char* Name;
  std::string Text;
  int Format;
  std::vector<int> DatagramLines;  // sent, dropped, received
  // The line of the cut, counted from 1 over the whole text, format line included; nothing when
  // the trace has no cut.
  std::optional<int> CutAt;
  const char* Outcome;
  // Why the simulator's replay stops short of a complete trace: at a cut, or because the trace has
  // no outcome.
  sim::TraceLimit Limit;
  std::size_t LimitLine;  // 0: no limit
  // Replies the simulator keeps for the one send in kBody. The dropped datagram counts as well as
  // the received one, which makes 2; a cut between the send and both of them makes 0.
  std::size_t RepliesReplayed;
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages, in
// place of the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.Name;
}

const std::string kCut = kFormatTwo + BodyLines(0, 9) + TraceCutLine(812) + "\n" + BodyLines(9);

// clang-format off
const ReadCase kRead[] = {
    // name, text,
    //   format, datagram lines, cut at, outcome, the simulator's limit and its line, replies replayed
    {"FormatOne", kBody,
       1, {9, 10, 11}, {}, "version-shown", sim::TraceLimit::None, 0, 2},
    {"FormatTwo", kFormatTwo + kBody,
       2, {10, 11, 12}, {}, "version-shown", sim::TraceLimit::None, 0, 2},
    {"CrLf", WithCrLf(kFormatTwo + kBody),
       2, {10, 11, 12}, {}, "version-shown", sim::TraceLimit::None, 0, 2},
    {"ByteOrderMarkAndCrLf", std::string(kBom) + WithCrLf(kFormatTwo + kBody),
       2, {10, 11, 12}, {}, "version-shown", sim::TraceLimit::None, 0, 2},
    {"ByteOrderMarkOnFormatOne", std::string(kBom) + kBody,
       1, {9, 10, 11}, {}, "version-shown", sim::TraceLimit::None, 0, 2},
    // The replies after the cut answered the send before it, or another the cut left out.
    {"Cut", kCut,
       2, {10, 12, 13}, 11, "version-shown", sim::TraceLimit::Cut, 11, 0},
    {"CutOnCrLf", WithCrLf(kCut),
       2, {10, 12, 13}, 11, "version-shown", sim::TraceLimit::Cut, 11, 0},
    // Only the writer's own words mark a cut: a line an editor added is no end of the replay.
    {"DotsThatAreNoCut", kFormatTwo + BodyLines(0, 9) + "... and so on ...\n" + BodyLines(9),
       2, {10, 12, 13}, {}, "version-shown", sim::TraceLimit::None, 0, 2},
    {"Unended", kFormatTwo + BodyLines(0, 11),
       2, {10, 11, 12}, {}, "", sim::TraceLimit::Unended, 12, 2},
};
// clang-format on

class TraceRead : public ::testing::TestWithParam<ReadCase> {
 protected:
  // Runs after a failed assertion too, so the file does not stay behind. The error code keeps a
  // failed removal from throwing.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(File, ignored);
  }
  const std::filesystem::path File =
      std::filesystem::temp_directory_path() /
      ("trace-read-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       ".trace");
};

TEST_P(TraceRead, IsReadAlikeFromItsTextAndItsFileByTheToolAndTheSimulator) {
  const ReadCase& c = GetParam();
  // Binary, so that Windows does not turn the LF of a CR LF into another CR LF. The temporary
  // stream is closed at the end of this statement, before the file is read.
  std::ofstream(File, std::ios::binary) << c.Text;
  // The text and the file go through the same expectations, so a difference between the two ways
  // of reading fails one of the rounds. The message's std::get is evaluated when the assertion
  // fails, and then the variant does hold the reason.
  for (const auto& read : {ReadTraceText(c.Text), ReadTraceFile(File)}) {
    ASSERT_TRUE(std::holds_alternative<ReadTrace>(read)) << std::get<TraceUnreadable>(read).Reason;
    const ReadTrace& trace = std::get<ReadTrace>(read);
    EXPECT_EQ(trace.Format, c.Format);
    EXPECT_EQ(trace.ToolVersion, "1.89.0.0");
    // The command line in kBody names the program first and options after; the reader picks the
    // command's own word out of it.
    EXPECT_EQ(trace.CommandWord, "version");
    EXPECT_EQ(trace.Image, "");
    EXPECT_FALSE(trace.ImageSha256);
    EXPECT_EQ(trace.Address, "127.0.0.7");
    EXPECT_EQ(trace.Dongle, true);
    EXPECT_EQ(trace.EntryGuard, "GRD1");
    EXPECT_FALSE(trace.WatchingSeconds);
    ASSERT_EQ(trace.Datagrams.size(), 3u);
    EXPECT_EQ(trace.Datagrams[0].Direction, TracedDirection::Sent);
    EXPECT_EQ(trace.Datagrams[0].Bytes, (std::vector<std::uint8_t>{0x3A, 0x65, 0x31, 0x0D}));
    EXPECT_EQ(trace.Datagrams[0].Meaning, "version");
    EXPECT_DOUBLE_EQ(trace.Datagrams[0].Ms, 16.3);
    // A bar in the datagram is no end of the ASCII column.
    EXPECT_EQ(trace.Datagrams[1].Direction, TracedDirection::Dropped);
    EXPECT_EQ(trace.Datagrams[1].Bytes, (std::vector<std::uint8_t>{0x7C}));
    EXPECT_EQ(trace.Datagrams[1].Meaning, "");
    EXPECT_EQ(trace.Datagrams[2].Direction, TracedDirection::Received);
    EXPECT_EQ(trace.Datagrams[2].Meaning, "reply to version");
    // Checks that CR LF and the byte-order mark do not disturb the counting, and that a cut or an
    // added line counts as one line like the others.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(trace.Datagrams[i].Line, c.DatagramLines[i]);
    ASSERT_GE(trace.Texts.size(), 1u);
    EXPECT_EQ(trace.Texts[0].Kind, "status");
    EXPECT_EQ(trace.Texts[0].Line, c.DatagramLines[0] - 1);
    // The unended case stops after the received datagram and so has one text. Where there is a
    // second, just the outer quotes are taken off: the inner ones belong to the status.
    if (trace.Texts.size() > 1) {
      EXPECT_EQ(trace.Texts[1].Text, "1.3.40 \"quoted\"");
    }
    EXPECT_EQ(trace.Outcome, c.Outcome);
    EXPECT_EQ(trace.CutAt, c.CutAt);
    if (c.CutAt) {
      EXPECT_EQ(trace.CutText, TraceCutLine(812));
    }

    // Built from the trace already read, not from the text again, so the simulator's view rests on
    // the same lines and numbers as the checks above.
    const sim::RecordedTrace replayed = sim::RecordedTraceOf(trace);
    EXPECT_EQ(replayed.Format, c.Format);
    EXPECT_EQ(replayed.Address, "127.0.0.7");
    EXPECT_EQ(replayed.Dongle, true);
    EXPECT_EQ(replayed.EntryGuard, "GRD1");
    // An exchange is a send with what came back for it. kBody has one send, so the dropped and the
    // received datagram must not open exchanges of their own.
    ASSERT_EQ(replayed.Exchanges.size(), 1u);
    EXPECT_EQ(replayed.Exchanges[0].Line, static_cast<std::size_t>(c.DatagramLines[0]));
    EXPECT_EQ(replayed.Exchanges[0].Bytes, ":e1\r");
    EXPECT_EQ(replayed.Exchanges[0].Replies.size(), c.RepliesReplayed);
    EXPECT_EQ(replayed.Limit, c.Limit);
    // The line has a meaning just when there is a limit. For a cut it is the cut's own line, 11;
    // for the unended trace it is the last line there is, 12.
    if (c.LimitLine != 0) {
      EXPECT_EQ(replayed.LimitLine, c.LimitLine);
    }
    EXPECT_EQ(replayed.Outcome, c.Outcome);
  }
}

// The names become part of the tests' names, so they must be unique and hold nothing but letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(TraceReading, TraceRead, ::testing::ValuesIn(kRead),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(TraceReading, ReadsAnUpdatesImageItsWatchingAndWhereItWasCut) {
  const auto read = ReadTraceText(
      kUpdateHeader +
      "       1.0 ms  sent         1  2E  |.|  echo probe\n"
      "... 81234 lines left out to keep the trace bounded ...\n"
      "    5091.7 ms  not sent     1  58  |X|  finish MCU 1 (Network is unreachable)\n"
      "    5192.0 ms  box \"Firmware update failed.\"\n"
      "    5192.0 ms  details \"MCU 1, block 3 of 4\"\n"
      "    5192.1 ms  watching the power cycle for 120 s\n"
      "    5192.1 ms  confirmation \"Power-cycle the controller\"\n");
  ASSERT_TRUE(std::holds_alternative<ReadTrace>(read)) << std::get<TraceUnreadable>(read).Reason;
  const ReadTrace& trace = std::get<ReadTrace>(read);
  EXPECT_EQ(trace.CommandWord, "update");
  // The outer quotes are removed and the backslashes stay: the reader gives the name as the trace
  // spells it, and undoes no escaping.
  EXPECT_EQ(trace.Image, "fw \\\"new\\\".QNF");
  EXPECT_EQ(trace.ImageSize, 16384);
  EXPECT_EQ(trace.ImageSha256, "4161f9aaea170e8cc9193d0798c6c1c5d3a57b1e8ebd634fcbe0353da71e94b7");
  EXPECT_EQ(trace.Dongle, false);
  EXPECT_EQ(trace.WatchingSeconds, 120);
  EXPECT_EQ(trace.CutAt, 11);
  EXPECT_EQ(trace.NotSentAt, 12);
  // A datagram that did not go is listed with the others, told apart by its direction; NotSentAt
  // gives its line besides. The reason in brackets stays part of the meaning.
  ASSERT_EQ(trace.Datagrams.size(), 2u);
  EXPECT_EQ(trace.Datagrams[1].Direction, TracedDirection::NotSent);
  EXPECT_EQ(trace.Datagrams[1].Bytes, (std::vector<std::uint8_t>{'X'}));
  EXPECT_EQ(trace.Datagrams[1].Meaning, "finish MCU 1 (Network is unreachable)");
  // Box, details and confirmation. The watching line between them is no text: its 120 s went to
  // WatchingSeconds.
  ASSERT_EQ(trace.Texts.size(), 3u);
  EXPECT_EQ(trace.Texts[0].Kind, "box");
  EXPECT_EQ(trace.Texts[1].Kind, "details");
  EXPECT_EQ(trace.Texts[2].Kind, "confirmation");
  // Cut before its end: no outcome to compare.
  EXPECT_EQ(trace.Outcome, "");
}

// Reason is compared as a whole, so a changed word in the reader's messages has to be changed here
// as well.
struct RefusedCase {
  const char* Name;
  std::string Text;
  const char* Reason;
};

const RefusedCase kRefused[] = {
    {"LaterFormat", "WiFiUpdate trace format 3\n" + kBody,
     "it is of trace format 3, written by a later version; this version reads formats 1 and 2"},
    {"FormatLineWithoutNumber", "WiFiUpdate trace format two\n" + kBody,
     "its format line \"WiFiUpdate trace format two\" names no format"},
    {"AnImage", std::string("\x0B\x2E\xFF\xFF", 4),
     "it is not a trace: line 1 is neither a trace's format line nor its version line"},
    {"TextWithoutVersion", "       0.8 ms  command update\n",
     "it is not a trace: line 1 is neither a trace's format line nor its version line"},
    {"FormatLineAlone", "WiFiUpdate trace format 2\n",
     "it is not a trace: it holds no version line"},
    {"Empty", "", "it is not a trace: it holds no version line"},
    // A datagram line that cannot be read would part the replay from the trace at a line that
    // the tool never wrote.
    {"FewerBytesThanItsLength",
     kFormatTwo + BodyLines(0, 1) + "       0.2 ms  sent         4  3A 65  |:e|\n",
     "line 3: it says 4 bytes, but holds 2 in hex"},
    {"LongerThanAnyDatagram", kFormatTwo + BodyLines(0, 1) + "       0.2 ms  sent     65537  3A\n",
     "line 3: the datagram's length \"65537\" cannot be read: a datagram holds 0 to 65536 bytes"},
    {"NoLength", kFormatTwo + BodyLines(0, 1) + "       0.2 ms  received  many  3A\n",
     "line 3: the datagram's length \"many\" cannot be read: a datagram holds 0 to 65536 bytes"},
    {"AReplyBeforeAnySend",
     kFormatTwo + BodyLines(0, 1) + "       0.3 ms  received     1  2E  |.|\n",
     "line 3: a datagram received before the tool sent anything"},
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.Name;
}

// A fixture of this file's own; sim::TraceRefused, further down, is the exception the simulator
// throws.
class TraceRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TraceRefused, SaysWhy) {
  const auto read = ReadTraceText(GetParam().Text);
  ASSERT_TRUE(std::holds_alternative<TraceUnreadable>(read));
  EXPECT_EQ(std::get<TraceUnreadable>(read).Reason, GetParam().Reason);
}

INSTANTIATE_TEST_SUITE_P(TraceReading, TraceRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.Name); });

// A trace is a customer's file: a time or a wait the replay would act on is taken only within what
// the tool can record, each bound with a row just inside and one just outside.
struct BoundCase {
  // The name is also what the German test prints when a row fails there.
  const char* Name;
  std::string Line;     // after the update's header, timestamp included
  const char* Refusal;  // empty: read
};

// Rows past the limits include numbers that would overflow a careless conversion: 4294967295 is
// the largest 32-bit value, 99999999999999999999 does not fit in 64 bits, and 1e999 is beyond a
// double. The reasons quote them as written, not as converted. The note lines begin with 20
// characters before the x's, so kLongestTraceLine - 20 of them make a line of exactly the limit
// and one more goes over it; the line break is not counted.
const BoundCase kBounds[] = {
    {"NoWatching", "       1.0 ms  watching the power cycle for 0 s", ""},
    {"LongestWatching", "       1.0 ms  watching the power cycle for 7200 s", ""},
    {"WatchingTooLong", "       1.0 ms  watching the power cycle for 7201 s",
     "line 10: the watching of the power cycle for \"7201 s\" is out of range: the tool watches "
     "from 0 to 7200 s"},
    {"WatchingForYears", "       1.0 ms  watching the power cycle for 2000000000 s",
     "line 10: the watching of the power cycle for \"2000000000 s\" is out of range: the tool "
     "watches from 0 to 7200 s"},
    {"WatchingNegative", "       1.0 ms  watching the power cycle for -1 s",
     "line 10: the watching of the power cycle for \"-1 s\" is out of range: the tool watches "
     "from 0 to 7200 s"},
    {"WatchingPastAnyNumber", "       1.0 ms  watching the power cycle for 99999999999999999999 s",
     "line 10: the watching of the power cycle for \"99999999999999999999 s\" is out of range: "
     "the tool watches from 0 to 7200 s"},
    {"NoTimeOut", "       1.0 ms  time-out after 0 ms", ""},
    {"LongestTimeOut", "       1.0 ms  time-out after 60000 ms", ""},
    {"TimeOutTooLong", "       1.0 ms  time-out after 60001 ms",
     "line 10: its time-out \"60001 ms\" is out of range: the tool waits from 0 to 60000 ms"},
    {"TimeOutOf49Days", "       1.0 ms  time-out after 4294967295 ms",
     "line 10: its time-out \"4294967295 ms\" is out of range: the tool waits from 0 to 60000 ms"},
    {"TimeOutNegative", "       1.0 ms  time-out after -1 ms",
     "line 10: its time-out \"-1 ms\" is out of range: the tool waits from 0 to 60000 ms"},
    {"LatestTime", "86400000.0 ms  status \"Done.\"", ""},
    {"TimeTooLate", "86400000.1 ms  status \"Done.\"",
     "line 10: its time \"86400000.1 ms\" is out of range: a trace's times run from 0 to "
     "86400000 ms"},
    {"TimeBeyondDoubles", "  1e999 ms  status \"Done.\"",
     "line 10: its time \"1e999 ms\" is out of range: a trace's times run from 0 to 86400000 ms"},
    {"TimeNegative", "   -0.5 ms  status \"Done.\"",
     "line 10: its time \"-0.5 ms\" is out of range: a trace's times run from 0 to 86400000 ms"},
    {"LongestDatagram",
     "       1.0 ms  sent     65536  " +
         [] {
           // The first byte has no space in front, the other 65535 have one: 2 + 65535 * 3 =
           // 196607 characters. That is well under the limit for a line, so this row tests the
           // datagram's length alone.
           std::string hex = "00";
           for (int i = 1; i < 65536; ++i) hex += " 00";
           return hex;
         }(),
     ""},
    {"LongestLine", "       1.0 ms  note " + std::string(kLongestTraceLine - 20, 'x'), ""},
    {"LineTooLong", "       1.0 ms  note " + std::string(kLongestTraceLine - 19, 'x'),
     "line 10: it is longer than any line a trace holds (1048576 bytes at most)"},
};

void PrintTo(const BoundCase& c, std::ostream* out) {
  *out << c.Name;
}

class TraceBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(TraceBound, TakesWhatTheToolCanRecordAndRefusesTheRestWithItsLine) {
  // The header is valid by itself, so a refusal can come from the appended line alone.
  const auto read = ReadTraceText(kUpdateHeader + GetParam().Line + "\n");
  // Compares the characters: Refusal is a plain pointer, and comparing it with "" would compare
  // addresses.
  if (std::string_view(GetParam().Refusal).empty()) {
    EXPECT_TRUE(std::holds_alternative<ReadTrace>(read)) << std::get<TraceUnreadable>(read).Reason;
  } else {
    ASSERT_TRUE(std::holds_alternative<TraceUnreadable>(read));
    EXPECT_EQ(std::get<TraceUnreadable>(read).Reason, GetParam().Refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(TraceReading, TraceBound, ::testing::ValuesIn(kBounds),
                         [](const auto& info) { return std::string(info.param.Name); });

// Why a trace is refused is the person's to read: in German no English word is left outside the
// quotes, which hold the trace's own words, and every number and quoted value of the English
// reason is still there.
TEST(TraceRefusedInGerman, KeepsNoEnglishWordAndEveryValue) {
  // A word missing from this set goes unnoticed, so a new English reason needs its words added.
  // Case counts: "format" is reported, while the German noun "Format" passes. The "in" of "in hex"
  // is not listed, as it is a German word as well.
  static const std::set<std::string> kEnglish{
      "line",     "its",        "it",       "is",       "a",       "the",      "of",      "trace",
      "trace's",  "times",      "time",     "run",      "from",    "to",       "out",     "range",
      "datagram", "datagram's", "length",   "cannot",   "be",      "read",     "holds",   "bytes",
      "says",     "but",        "hex",      "watching", "power",   "cycle",    "for",     "tool",
      "watches",  "waits",      "received", "before",   "sent",    "anything", "longer",  "than",
      "any",      "at",         "most",     "format",   "names",   "no",       "written", "by",
      "later",    "version",    "this",     "reads",    "formats", "and",      "not",     "neither",
      "nor"};
  const auto englishWords = [](std::string text) {
    // What stands in German quotes is taken out first, since the trace's own words may well be
    // English: "WiFiUpdate trace format two" would otherwise be reported for "trace" and "format".
    text = std::regex_replace(text, std::regex("\u201E[^\u201C]*\u201C"), " ");
    std::string found;
    // The apostrophe belongs to the word, so that "trace's" is looked up whole.
    const std::regex word("[A-Za-z']+");
    for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
      if (kEnglish.contains(it->str())) found += it->str() + " ";
    }
    return found;
  };
  // Collects what the pattern's first group matched. Sorted, because a translation may put the
  // values in another order; repeated values are kept, so one lost out of two is noticed. For a
  // watching of 7201 s both languages must give 0, 10, 7200 and 7201.
  const auto values = [](const std::string& text, const char* pattern) {
    std::vector<std::string> found;
    const std::regex value(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), value), end; it != end; ++it) {
      found.push_back((*it)[1].str());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  std::vector<std::pair<std::string, std::string>> refused;  // name, trace
  for (const RefusedCase& c : kRefused) refused.emplace_back(c.Name, c.Text);
  for (const BoundCase& c : kBounds) {
    // Rows with an empty Refusal are read without complaint and have no reason to translate.
    if (*c.Refusal) refused.emplace_back(c.Name, kUpdateHeader + c.Line + "\n");
  }
  for (const auto& [name, trace] : refused) {
    const auto english = ReadTraceText(trace);
    // The lambda limits German to this one reading: inGerman ends with it, before the next round
    // reads its trace for the English reason.
    const auto german = [&trace] {
      const InLanguage inGerman(Language::German);
      return ReadTraceText(trace);
    }();
    ASSERT_TRUE(std::holds_alternative<TraceUnreadable>(german)) << name;
    const std::string& englishReason = std::get<TraceUnreadable>(english).Reason;
    const std::string& reason = std::get<TraceUnreadable>(german).Reason;
    EXPECT_EQ(englishWords(reason), "") << name << ": " << reason;
    EXPECT_EQ(values(reason, "([0-9]+)"), values(englishReason, "([0-9]+)"))
        << name << ": " << reason;
    // The digits alone would not show a lost sign or unit. Here "-1 s" has to come back whole, in
    // the German pair of quotes.
    for (const std::string& quoted : values(englishReason, "\"([^\"]*)\"")) {
      EXPECT_NE(reason.find("\u201E" + quoted + "\u201C"), std::string::npos)
          << name << ": " << reason;
    }
  }
}

// The format the writer names is the one both replays read as the newest: a trace the tool writes
// now, cut to its bounds, reads back whole, its cut found by the reader and the simulator alike;
// one format later is refused by both.
TEST(TraceFormat, WhatTheWriterWritesIsWhatTheReadersTakeAsTheNewestFormat) {
  // Checked when compiling: a new format line in the writer does not build until the reader's
  // constant follows.
  static_assert(TPortTrace::kFormatLine == kTraceFormatLine);
  std::ostringstream out;
  {
    // The forty sends take at least 47 bytes a line, 1880 together, more than the two bounds of
    // 900 and 300 can hold. The header and the first exchange must fit in the beginning, because
    // they are looked for below; the outcome is found in the end.
    TPortTrace trace(out, 900, 300);
    trace.Begin({.Command = "update \"fw 2\".QNF",
                 .Image = "fw \"2\".QNF",
                 .ImageSize = 16384,
                 .ImageSha256 = std::nullopt,
                 .Address = "127.0.0.1",
                 .Dongle = false,
                 .EntryGuard = "ENTR"});
    // The label becomes the meaning of the send after it, and the writer derives "reply to
    // identify" from it for the datagram received.
    trace.Label("identify");
    trace.Sent(std::vector<std::uint8_t>{'I', '1', '.'});
    trace.Received(std::vector<std::uint8_t>{0x0B, '.'});
    trace.TimedOut(400);
    for (int i = 0; i < 40; ++i) trace.Sent(std::vector<std::uint8_t>{'P', '1', '.'});
    trace.End({.Name = "complete", .LastStatus = "Update Complete.", .LastBox = ""});
  }
  const std::string text = out.str();
  ASSERT_TRUE(text.starts_with(std::string(kTraceFormatLine) + "\n")) << text;

  const auto read = ReadTraceText(text);
  ASSERT_TRUE(std::holds_alternative<ReadTrace>(read)) << std::get<TraceUnreadable>(read).Reason;
  const ReadTrace& trace = std::get<ReadTrace>(read);
  EXPECT_EQ(trace.Format, kLastTraceFormat);
  EXPECT_EQ(trace.ToolVersion, QNF_VERSION);
  EXPECT_EQ(trace.CommandWord, "update");
  EXPECT_EQ(trace.Image, "fw \"2\".QNF");
  EXPECT_EQ(trace.ImageSize, 16384);
  EXPECT_EQ(trace.Dongle, false);
  // At least two, not an exact number: how many of the forty sends survive the cut depends on the
  // length of the lines.
  ASSERT_GE(trace.Datagrams.size(), 2u);
  EXPECT_EQ(trace.Datagrams[0].Bytes, (std::vector<std::uint8_t>{'I', '1', '.'}));
  EXPECT_EQ(trace.Datagrams[0].Meaning, "identify");
  EXPECT_EQ(trace.Datagrams[1].Meaning, "reply to identify");
  ASSERT_EQ(trace.TimeOuts.size(), 1u);
  EXPECT_EQ(trace.TimeOuts[0].WaitedMs, 400u);
  ASSERT_TRUE(trace.CutAt) << text;
  EXPECT_EQ(trace.Outcome, "complete");

  // Starts from the text this time, so the simulator's own way in is tested along with its view of
  // the trace.
  const sim::RecordedTrace replayed = sim::ReadRecordedTrace(text);
  EXPECT_EQ(replayed.Format, kLastTraceFormat);
  EXPECT_EQ(replayed.Image, "fw \"2\".QNF");
  EXPECT_EQ(replayed.Limit, sim::TraceLimit::Cut);
  // The cut's line depends on what fitted in the beginning, so the simulator is held to the line
  // the reader found, not to a fixed number.
  EXPECT_EQ(replayed.LimitLine, static_cast<std::size_t>(*trace.CutAt));
  ASSERT_FALSE(replayed.Exchanges.empty());
  // The time-out was recorded after the reply, and is the wait of the exchange before it.
  EXPECT_EQ(replayed.Exchanges[0].WaitedMs, 400u);

  // Replaces the first line alone, its number raised by one; the line break and the rest of the
  // trace stay, so nothing but the format can be the ground for refusal. The reader returns its
  // reason, whereas the simulator throws.
  const std::string later = std::string(kTraceFormatLead) + std::to_string(kLastTraceFormat + 1) +
                            text.substr(kTraceFormatLine.size());
  EXPECT_TRUE(std::holds_alternative<TraceUnreadable>(ReadTraceText(later)));
  EXPECT_THROW(sim::ReadRecordedTrace(later), sim::TraceRefused);
}

// The simulator's line once it listens is what the tool's replay waits for, and only when whole.
TEST(ReplayHandshake, TheReplayRecognisesTheSimulatorsReadyLineOnlyWhole) {
  // The trace's name holds quotes of its own, which are written unchanged and must not stop the
  // line from being recognised.
  const std::string ready =
      replay::ReadyLine("my \"odd\" trace", "127.0.0.9", 11880, "2 datagrams to match");
  EXPECT_EQ(ready,
            "controller-sim replaying \"my \"odd\" trace\" on 127.0.0.9 port 11880: 2 datagrams "
            "to match\n");
  EXPECT_TRUE(replay::SaysReady(ready));
  // The output gathered so far may hold lines before and after the ready line; it is looked for
  // among them.
  EXPECT_TRUE(replay::SaysReady("a warning first\n" + ready + "   0.100 line 9  matched 4\n"));
  // Without its line break the line may still be arriving, so it does not count yet.
  EXPECT_FALSE(replay::SaysReady(ready.substr(0, ready.size() - 1)));
  EXPECT_FALSE(replay::SaysReady(""));
  // The same words in the middle of a line are no sign of readiness: the line has to begin with
  // them.
  EXPECT_FALSE(replay::SaysReady("controller-sim: cannot replay " + ready));
}

}  // namespace
}  // namespace qnf
