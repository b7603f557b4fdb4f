/*
 * Feeds ReadTraceText small traces built in memory and checks both sides of the variant it
 * returns: a ReadTrace with the fields taken from the lines, or a TraceUnreadable with the exact
 * reason. Two shared texts carry most of the cases: kBody is a whole trace without a format line,
 * kUpdateHeader only the opening lines of an update's trace, to which a test adds its own. Line
 * numbers are part of the results, so adding or removing a line in either text shifts the numbers
 * expected further down.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "transport/TraceReading.h"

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

// Turns each LF into CR LF and leaves other characters alone, so the input must not hold CR LF
// already. Both arms of the conditional are made strings because a char and a string literal have
// no common type.
std::string WithCrLf(const std::string& text) {
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

struct ReadCase {
  const char* Name;
  std::string Text;
  int Format;
  // Counted from 1. The sent datagram is the ninth line of kBody, so this is 9 without a format
  // line and 10 with one; the status just before it and the received datagram two lines after it
  // are checked relative to it.
  int FirstDatagramLine;
};

// Built from kBody during static initialisation, which follows the order of definition within a
// source file, so kBody has to stay above this table.
const ReadCase kRead[] = {
    {"FormatOne", kBody, 1, 9},
    {"FormatTwo", "WiFiUpdate trace format 2\n" + kBody, 2, 10},
    {"CrLf", WithCrLf("WiFiUpdate trace format 2\n" + kBody), 2, 10},
};

class TraceRead : public ::testing::TestWithParam<ReadCase> {};

// Every format this tool reads gives the same header, datagrams and texts, each with its line.
TEST_P(TraceRead, GivesTheHeaderTheDatagramsTheTextsAndTheOutcome) {
  const auto read = ReadTraceText(GetParam().Text);
  // The message after << is evaluated only when the assertion fails, so std::get is not asked for
  // an alternative that is absent, which would throw.
  ASSERT_TRUE(std::holds_alternative<ReadTrace>(read)) << std::get<TraceUnreadable>(read).Reason;
  const ReadTrace& trace = std::get<ReadTrace>(read);
  EXPECT_EQ(trace.Format, GetParam().Format);
  EXPECT_EQ(trace.CommandWord, "version");
  EXPECT_EQ(trace.Image, "");
  EXPECT_FALSE(trace.ImageSha256);
  EXPECT_EQ(trace.Address, "127.0.0.7");
  EXPECT_TRUE(trace.Dongle);
  EXPECT_EQ(trace.EntryGuard, "GRD1");
  EXPECT_FALSE(trace.WatchingSeconds);
  // Fatal on a mismatch, since the indexing below would run past the end of a shorter list.
  ASSERT_EQ(trace.Datagrams.size(), 3u);
  const int first = GetParam().FirstDatagramLine;
  EXPECT_EQ(trace.Datagrams[0].Direction, TracedDirection::Sent);
  EXPECT_EQ(trace.Datagrams[0].Bytes, (std::vector<std::uint8_t>{0x3A, 0x65, 0x31, 0x0D}));
  // The final 0D can be had only from the hex column: the ASCII column shows it as a middle dot,
  // which itself takes two bytes in UTF-8, C2 B7.
  EXPECT_EQ(trace.Datagrams[0].Line, first);
  EXPECT_EQ(trace.Datagrams[0].Meaning, "version");
  // A bar in the datagram is no end of the ASCII column.
  EXPECT_EQ(trace.Datagrams[1].Direction, TracedDirection::Dropped);
  EXPECT_EQ(trace.Datagrams[1].Bytes, (std::vector<std::uint8_t>{0x7C}));
  EXPECT_EQ(trace.Datagrams[1].Meaning, "");
  EXPECT_EQ(trace.Datagrams[2].Direction, TracedDirection::Received);
  EXPECT_EQ(trace.Datagrams[2].Line, first + 2);
  EXPECT_EQ(trace.Datagrams[2].Meaning, "reply to version");
  ASSERT_EQ(trace.Texts.size(), 2u);
  EXPECT_EQ(trace.Texts[0].Kind, "status");
  EXPECT_EQ(trace.Texts[0].Line, first - 1);
  // The text runs to the last quote on the line, not to the next one after the opening quote, so
  // inner quotes stay in it. The count of two above also shows that the "last status" line is not
  // taken as a further text.
  EXPECT_EQ(trace.Texts[1].Text, "1.3.40 \"quoted\"");
  EXPECT_EQ(trace.Outcome, "version-shown");
  EXPECT_FALSE(trace.CutAt);
}

// Each row's name ends up in a test name, such as
// TraceReading/TraceRead.GivesTheHeaderTheDatagramsTheTextsAndTheOutcome/CrLf, so GoogleTest needs
// the names unique within the table and free of spaces and punctuation.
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
  // The name is what stands between the outer quotes, taken as written: the backslashes before the
  // inner quotes are kept.
  EXPECT_EQ(trace.Image, "fw \\\"new\\\".QNF");
  EXPECT_EQ(trace.ImageSize, 16384);
  EXPECT_EQ(trace.ImageSha256, "4161f9aaea170e8cc9193d0798c6c1c5d3a57b1e8ebd634fcbe0353da71e94b7");
  EXPECT_FALSE(trace.Dongle);
  EXPECT_EQ(trace.WatchingSeconds, 120);
  EXPECT_EQ(trace.CutAt, 11);
  EXPECT_EQ(trace.NotSentAt, 12);
  // The datagram that was not sent is listed along with the sent one, and the system's reason in
  // brackets stays part of its meaning.
  ASSERT_EQ(trace.Datagrams.size(), 2u);
  EXPECT_EQ(trace.Datagrams[1].Direction, TracedDirection::NotSent);
  EXPECT_EQ(trace.Datagrams[1].Bytes, (std::vector<std::uint8_t>{'X'}));
  EXPECT_EQ(trace.Datagrams[1].Meaning, "finish MCU 1 (Network is unreachable)");
  ASSERT_EQ(trace.Texts.size(), 3u);
  EXPECT_EQ(trace.Texts[0].Kind, "box");
  EXPECT_EQ(trace.Texts[1].Kind, "details");
  EXPECT_EQ(trace.Texts[2].Kind, "confirmation");
  // Cut before its end: no outcome to compare.
  EXPECT_EQ(trace.Outcome, "");
}

struct RefusedCase {
  const char* Name;
  std::string Text;
  const char* Reason;
};

const RefusedCase kRefused[] = {
    {"LaterFormat", "WiFiUpdate trace format 3\n" + kBody,
     "it is of trace format 3, written by a later version; this tool reads formats 1 and 2"},
    {"FormatLineWithoutNumber", "WiFiUpdate trace format two\n" + kBody,
     "its format line \"WiFiUpdate trace format two\" names no format"},
    {"AnImage", std::string("\x0B\x2E\xFF\xFF", 4),
     "it is not a trace: line 1 is neither a trace's format line nor its version line"},
    {"TextWithoutVersion", "       0.8 ms  command update\n",
     "it is not a trace: line 1 is neither a trace's format line nor its version line"},
    {"FormatLineAlone", "WiFiUpdate trace format 2\n",
     "it is not a trace: it holds no version line"},
    {"Empty", "", "it is not a trace: it holds no version line"},
};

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
  const char* Name;
  std::string Line;     // after the update's header, timestamp included
  const char* Refusal;  // empty: read
};

// The bounds are inclusive: 7200 s and 86400000.0 ms, which is 24 hours, are read, while 7201 s
// and 86400000.1 ms are not. 99999999999999999999 does not fit in 64 bits and 1e999 does not fit
// in a double, yet both must be reported as out of range like the nearer values. In the line
// length rows the text before the filler is 20 characters, so kLongestTraceLine - 20 of filler
// makes a line of exactly the limit and kLongestTraceLine - 19 one byte more.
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
    {"LatestTime", "86400000.0 ms  status \"Done.\"", ""},
    {"TimeTooLate", "86400000.1 ms  status \"Done.\"",
     "line 10: its time \"86400000.1 ms\" is out of range: a trace's times run from 0 to "
     "86400000 ms"},
    {"TimeBeyondDoubles", "  1e999 ms  status \"Done.\"",
     "line 10: its time \"1e999 ms\" is out of range: a trace's times run from 0 to 86400000 ms"},
    {"TimeNegative", "   -0.5 ms  status \"Done.\"",
     "line 10: its time \"-0.5 ms\" is out of range: a trace's times run from 0 to 86400000 ms"},
    {"LongestLine", "       1.0 ms  note " + std::string(kLongestTraceLine - 20, 'x'), ""},
    {"LineTooLong", "       1.0 ms  note " + std::string(kLongestTraceLine - 19, 'x'),
     "line 10: it is longer than any line a trace holds (1048576 bytes at most)"},
};

// GoogleTest finds this overload through the namespace of BoundCase, so it has to stay in the same
// one. It then prints the row's name as the parameter instead of dumping the object's bytes.
void PrintTo(const BoundCase& c, std::ostream* out) {
  *out << c.Name;
}

class TraceBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(TraceBound, TakesWhatTheToolCanRecordAndRefusesTheRestWithItsLine) {
  // The line break is added here and not in the table, so a row's length is that of the line
  // alone, without its ending.
  const auto read = ReadTraceText(kUpdateHeader + GetParam().Line + "\n");
  // Wrapped in a string_view to look at the characters; comparing the bare pointer with "" would
  // compare addresses.
  if (std::string_view(GetParam().Refusal).empty()) {
    EXPECT_TRUE(std::holds_alternative<ReadTrace>(read)) << std::get<TraceUnreadable>(read).Reason;
  } else {
    ASSERT_TRUE(std::holds_alternative<TraceUnreadable>(read));
    EXPECT_EQ(std::get<TraceUnreadable>(read).Reason, GetParam().Refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(TraceReading, TraceBound, ::testing::ValuesIn(kBounds),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qnf
