// The trace's writer on its own: each line it writes, its header and outcome, and its bounds.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "trace/PortTrace.h"

namespace {

// After the header, a datagram, a time-out or a pause gives one line. Label writes none of its
// own: its text goes on the next datagram's line, here the one that was not sent, with the reason
// in brackets behind it. Lines are compared by their endings, since the time in front differs from
// run to run.
TEST(PortTrace, RecordsEachDatagramWithDirectionLengthHexAndText) {
  std::ostringstream out;
  {
    TPortTrace trace(out);
    trace.Begin({"update fw.QNF", "fw.QNF", 16384, "57569ef534f1", "127.0.0.1", false, "ENTR"});
    const std::array<std::uint8_t, 4> version{':', 'e', '1', '\r'};
    trace.Sent(version);
    const std::array<std::uint8_t, 2> reply{0x88, '.'};
    trace.Received(reply);
    trace.TimedOut(2000);
    trace.Paused(std::chrono::milliseconds(500));
    trace.Label("select MCU 1");
    trace.NotSent(std::array<std::uint8_t, 3>{'P', '1', '.'}, "Connection refused");
  }
  std::istringstream lines(out.str());
  std::string line;
  // Nine header lines: format, version, start time, command, image, image sha256, address, dongle
  // and entry guard. One more or one fewer would shift the comparisons below.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(std::getline(lines, line)) << "the header";
  // A byte with no character of its own is a middle dot, so that '.' is always the byte 2E.
  const char* expected[] = {"sent         4  3A 65 31 0D  |:e1\xC2\xB7|",
                            "received     2  88 2E  |\xC2\xB7.|", "time-out after 2000 ms",
                            "pause 500 ms",
                            // What did not go, for a replay to know what the tool meant to send.
                            "not sent     3  50 31 2E  |P1.|  select MCU 1 (Connection refused)"};
  for (const char* text : expected) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_TRUE(line.ends_with(text)) << line;
    EXPECT_NE(line.find(" ms  "), std::string::npos) << "every line has its time: " << line;
  }
  // Nothing follows the fifth line: a trace destroyed without End has no outcome to write.
  EXPECT_FALSE(std::getline(lines, line));
}

// What support reads first and last: the tool, the time, the command's inputs, and how it ended.
TEST(PortTrace, StartsWithTheCommandsInputsAndEndsWithItsOutcome) {
  struct Case {
    const char* name;
    TraceHeader header;
    TraceOutcome outcome;
    std::vector<std::string> first;  // the header's lines after the version and the time
    std::vector<std::string> last;
  };
  // The cases differ in what is known of the image: size and hash; a name alone, which gives "size
  // cannot be read" and "unknown"; or none, where an empty Image gives "image none" and no hash
  // line. An empty LastBox is written as none, an empty LastStatus as a bare pair of quotes. A
  // line break inside a value becomes the middle dot, so a value cannot begin a line of its own.
  const Case cases[] = {
      {.name = "update",
       .header = {.Command = "update fw.QNF",
                  .Image = "fw.QNF",
                  .ImageSize = 16384,
                  .ImageSha256 = "57569ef534f152351077cbedf5cee6652719926959d2ef104f745e7d0e082d9e",
                  .Address = "127.0.0.1",
                  .Dongle = true,
                  .EntryGuard = "GRD1"},
       .outcome = {.Name = "complete",
                   .LastStatus = "Update Complete. Turn off power.",
                   .LastBox = ""},
       .first = {"command update fw.QNF", "image \"fw.QNF\", 16384 bytes",
                 "image sha256 57569ef534f152351077cbedf5cee6652719926959d2ef104f745e7d0e082d9e",
                 "address \"127.0.0.1\"", "dongle ticked", "entry guard \"GRD1\""},
       .last = {"outcome complete", "last status \"Update Complete. Turn off power.\"",
                "last box none"}},
      {.name = "image that cannot be read",
       .header = {.Command = "update gone.QNF",
                  .Image = "gone.QNF",
                  .ImageSize = std::nullopt,
                  .ImageSha256 = std::nullopt,
                  .Address = "ctl.local",
                  .Dongle = false,
                  .EntryGuard = "ENTR"},
       .outcome = {.Name = "file-open-error", .LastStatus = "", .LastBox = "File open error."},
       .first = {"command update gone.QNF", "image \"gone.QNF\", size cannot be read",
                 "image sha256 unknown", "address \"ctl.local\"", "dongle not ticked",
                 "entry guard \"ENTR\""},
       .last = {"outcome file-open-error", "last status \"\"", "last box \"File open error.\""}},
      {.name = "version query, a line break in the address",
       .header = {.Command = "version",
                  .Image = "",
                  .ImageSize = std::nullopt,
                  .ImageSha256 = std::nullopt,
                  .Address = "127.0.0.1\nforged",
                  .Dongle = false,
                  .EntryGuard = "ENTR"},
       .outcome = {.Name = "version-shown", .LastStatus = "1.3.40", .LastBox = ""},
       .first = {"command version", "image none",
                 "address \"127.0.0.1\xC2\xB7"
                 "forged\"",
                 "dongle not ticked", "entry guard \"ENTR\""},
       .last = {"outcome version-shown", "last status \"1.3.40\"", "last box none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    TPortTrace trace(out);
    trace.Begin(c.header);
    trace.Sent(std::array<std::uint8_t, 1>{'.'});
    // The stream is read while the trace still exists, so the closing lines must be there once End
    // returns. The note after it must add nothing, which the count of lines below checks.
    trace.End(c.outcome);
    trace.Note("ignored after the end");

    std::vector<std::string> lines;
    std::istringstream in(out.str());
    std::string format;
    std::getline(in, format);
    EXPECT_EQ(format, "WiFiUpdate trace format 2");
    for (std::string line; std::getline(in, line);) {
      // The separator is five characters long; what follows it can be compared word for word. The
      // format line is taken before the loop because it carries no time.
      const auto text = line.find(" ms  ");
      ASSERT_NE(text, std::string::npos) << line;
      lines.push_back(line.substr(text + 5));
    }
    // Version and start time, the header's other lines, the one datagram and the closing lines: 2
    // + 6 + 1 + 3 = 12 for the update, 11 for the version query, which has no hash line. It must
    // stop the test on failure, as the iterator ranges below would leave a shorter vector.
    ASSERT_EQ(lines.size(), 2 + c.first.size() + 1 + c.last.size()) << out.str();
    EXPECT_EQ(lines[0], "version 1.89.0.0");
    // "started 2025-01-31 09:20:42 local time"
    EXPECT_TRUE(lines[1].starts_with("started 20") && lines[1].ends_with(" local time") &&
                lines[1].size() == std::string("started YYYY-MM-DD HH:MM:SS local time").size())
        << lines[1];
    EXPECT_EQ(std::vector(lines.begin() + 2, lines.begin() + 2 + c.first.size()), c.first);
    EXPECT_EQ(std::vector(lines.end() - c.last.size(), lines.end()), c.last);
  }
}

// A thousand notes run far past the 300 bytes for the beginning and the 300 for the end; the limit
// of 700 leaves room for the line that tells of the gap. End is not called, so the last notes must
// be in the stream by the time the trace is destroyed.
TEST(PortTrace, KeepsTheBeginningAndTheEndWithinItsBounds) {
  std::ostringstream out;
  {
    TPortTrace trace(out, 300, 300);
    for (int i = 0; i < 1000; ++i) trace.Note("line " + std::to_string(i));
  }
  const std::string text = out.str();
  EXPECT_LT(text.size(), 700u);
  EXPECT_NE(text.find(" line 0\n"), std::string::npos);
  EXPECT_NE(text.find(" line 999\n"), std::string::npos);
  EXPECT_NE(text.find("lines left out to keep the trace bounded"), std::string::npos);
  EXPECT_LT(text.find(" line 0\n"), text.find("left out"));
  EXPECT_LT(text.find("left out"), text.find(" line 999\n"));
}

}  // namespace
