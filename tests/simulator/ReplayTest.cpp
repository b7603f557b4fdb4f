// The replay's own side: which traces it reads and refuses, and how it answers a peer that sends
// what the trace recorded, something else, more, or nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "simulator/RecordedTrace.h"
#include "simulator/TraceReplay.h"
#include "tests/simulator/UdpPeer.h"

namespace qnf::sim {
namespace {

using namespace std::chrono;
using test::UdpPeer;

// A version query of format 2: the version request times out once, is asked again and answered
// 30 ms later.
constexpr std::string_view kVersionQuery =
    "WiFiUpdate trace format 2\n"
    "       0.0 ms  version 1.89.0.0\n"
    "       0.1 ms  started 2026-12-16 18:32:29 local time\n"
    "       0.1 ms  command version\n"
    "       0.1 ms  image none\n"
    "       0.1 ms  address \"ctl.local\"\n"
    "       0.1 ms  dongle ticked\n"
    "       0.1 ms  entry guard \"ENTR\"\n"
    "       0.2 ms  sent         4  3A 65 31 0D  |:e1\xC2\xB7|  version\n"
    "     400.2 ms  time-out after 400 ms\n"
    "     400.3 ms  sent         4  3A 65 31 0D  |:e1\xC2\xB7|  version\n"
    "     430.3 ms  received     8  65 30 31 30 33 30 42 0D  |e01030B\xC2\xB7|  reply to version\n"
    "     430.5 ms  outcome version-shown\n";

// Builds a trace straight from a literal, so the tests need no file on disk.
RecordedTrace Read(std::string_view text) {
  return ReadRecordedTrace(text);
}

TEST(RecordedTrace, ReadsTheHeaderTheExchangesAndTheirTimes) {
  const RecordedTrace trace = Read(kVersionQuery);
  EXPECT_EQ(trace.Format, 2);
  EXPECT_EQ(trace.ToolVersion, "1.89.0.0");
  EXPECT_EQ(trace.Command, "version");
  EXPECT_EQ(trace.Address, "ctl.local");
  EXPECT_EQ(trace.Dongle, true);
  EXPECT_EQ(trace.EntryGuard, "ENTR");
  EXPECT_EQ(trace.Outcome, "version-shown");
  EXPECT_EQ(trace.Limit, TraceLimit::None);
  ASSERT_EQ(trace.Exchanges.size(), 2u);
  EXPECT_EQ(trace.Exchanges[0].Line, 9u);
  // The bytes match the hex column, 3A 65 31 0D; the text column shows the final 0D only as a
  // middle dot.
  EXPECT_EQ(trace.Exchanges[0].Bytes, ":e1\r");
  // The time-out line belongs to the send before it, so the first exchange has a wait and no
  // replies.
  EXPECT_EQ(trace.Exchanges[0].WaitedMs, 400u);
  EXPECT_TRUE(trace.Exchanges[0].Replies.empty());
  EXPECT_EQ(trace.Exchanges[1].Meaning, "version");
  ASSERT_EQ(trace.Exchanges[1].Replies.size(), 1u);
  EXPECT_EQ(trace.Exchanges[1].Replies[0].Bytes, "e01030B\r");
  // A reply's time is relative to its own send, not to the trace's start: 430.3 - 400.3 = 30.0 ms,
  // held as 30000 microseconds.
  EXPECT_EQ(trace.Exchanges[1].Replies[0].After, microseconds(30000));
}

// Format 1 kept no bytes of a send the system refused: whatever the tool sends in its place is
// taken, and never answered.
TEST(RecordedTrace, AFormatOneRefusedSendTakesWhateverTheToolSends) {
  const RecordedTrace trace = Read(
      "       0.0 ms  version 1.89.0.0\n"
      "       0.2 ms  not sent: Connection refused\n"
      "       0.4 ms  outcome stopped\n");
  // The text has no "trace format" line, and a trace without one reads as format 1.
  EXPECT_EQ(trace.Format, 1);
  ASSERT_EQ(trace.Exchanges.size(), 1u);
  EXPECT_FALSE(trace.Exchanges[0].BytesKnown);
  EXPECT_TRUE(trace.Exchanges[0].Refused);
  EXPECT_EQ(trace.Exchanges[0].Meaning, "not sent: Connection refused");
  EXPECT_EQ(trace.Limit, TraceLimit::None);
}

// Datagrams dropped one after another were all waiting when the first was taken: each goes before
// the tool clears its input, after the replies it read.
TEST(RecordedTrace, DroppedDatagramsComeBeforeTheToolClearsItsInput) {
  const RecordedTrace trace = Read(
      "WiFiUpdate trace format 2\n"
      "       0.0 ms  version 1.89.0.0\n"
      "     100.0 ms  sent         3  50 31 2E  |P1.|  select MCU 1\n"
      "     100.5 ms  received     1  2E  |.|  reply to select MCU 1\n"
      "     100.6 ms  pause 500 ms\n"
      "     601.0 ms  dropped      1  2E  |.|\n"
      "     601.0 ms  dropped      5  50 31 2E 50 2E  |P1.P.|\n"
      "     602.0 ms  outcome complete\n");
  ASSERT_EQ(trace.Exchanges.size(), 1u);
  const auto& replies = trace.Exchanges[0].Replies;
  ASSERT_EQ(replies.size(), 3u);
  // Received at 100.5 ms for a send at 100.0 ms, so 500 microseconds.
  EXPECT_EQ(replies[0].After, microseconds(500));
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_TRUE(replies[i].Dropped);
    // The trace logs the drops at 601.0 ms, 501 ms after the send, which is when the tool cleared
    // its input. Replaying them that late could miss the clearing, so they must fall well inside
    // the 500 ms pause; the bounds bracket the middle of the gap from 0.5 to 501 ms, about 250 ms.
    EXPECT_GT(replies[i].After, milliseconds(200)) << i;
    EXPECT_LT(replies[i].After, milliseconds(300)) << i;
  }
}

class ReplayTest : public ::testing::Test {
 protected:
  // The replay has to start first: port 0 lets the system choose a free port, and the peer can
  // only be aimed at it once Start() has returned it.
  TraceReplay& Start(std::string_view trace) {
    Replay.emplace(Read(trace), ReplayConfig{.Port = 0, .Quiet = milliseconds(300), .OnLine = {}});
    Peer.emplace(Replay->Start());
    return *Replay;
  }
  void TearDown() override {
    // Runs after a failed ASSERT as well. Replay is empty in a test that never called Start.
    if (Replay) Replay->Stop();
  }

  // Both are optional because they can only be built once a test has chosen its trace.
  std::optional<TraceReplay> Replay;
  std::optional<UdpPeer> Peer;
};

TEST_F(ReplayTest, AnswersAsRecordedAfterTheRecordedDelayAndNothingWhereItTimedOut) {
  TraceReplay& replay = Start(kVersionQuery);
  // The peer gives up after 300 ms, sooner than the recorded 400 ms, and its second request must
  // still match: the bytes and their order count, not the moment of sending.
  EXPECT_FALSE(Peer->Exchange(":e1\r", milliseconds(300)));
  // Taken before the send, so the measured time covers the whole recorded delay.
  const auto asked = steady_clock::now();
  EXPECT_EQ(Peer->Exchange(":e1\r"), "e01030B\r");
  // One millisecond of slack under the recorded 30 ms; the upper bound is the peer's own reply
  // wait of 500 ms.
  EXPECT_GE(steady_clock::now() - asked, milliseconds(29));
  // The result is read only once the replay has ended, so that its ending and counts are final.
  ASSERT_TRUE(replay.WaitForEnd(seconds(5)));
  const ReplayResult result = replay.Result();
  EXPECT_EQ(result.Ending, ReplayEnding::PlayedOut) << result.Report;
  EXPECT_EQ(result.Matched, 2u);
  EXPECT_EQ(result.RepliesSent, 1u);
}

TEST_F(ReplayTest, FromTheFirstDifferenceOnNothingIsAnswered) {
  TraceReplay& replay = Start(kVersionQuery);
  EXPECT_FALSE(Peer->Exchange(":e1\r", milliseconds(300)));
  EXPECT_FALSE(Peer->Exchange(":e2\r"));
  // These are the bytes the trace expected one datagram earlier; the silence shows that a replay
  // that has diverged does not pick up again.
  EXPECT_FALSE(Peer->Exchange(":e1\r"));
  ASSERT_TRUE(replay.WaitForEnd(seconds(5)));
  const ReplayResult result = replay.Result();
  EXPECT_EQ(result.Ending, ReplayEnding::Diverged);
  // Only the first request counts; the one that differed does not.
  EXPECT_EQ(result.Matched, 1u);
  // Datagrams and bytes count from 1: 3A 65 31 0D against 3A 65 32 0D first differ at byte 3.
  EXPECT_EQ(result.Report,
            "The tool differs from the trace at line 11 (version), its datagram 2 of 2:\n"
            "  expected 4 bytes: 3A 65 31 0D\n"
            "  got      4 bytes: 3A 65 32 0D\n"
            "  first difference at byte 3; nothing more is answered.\n");
}

TEST_F(ReplayTest, MoreThanTheTraceHoldsIsADifferenceToo) {
  TraceReplay& replay = Start(kVersionQuery);
  EXPECT_FALSE(Peer->Exchange(":e1\r", milliseconds(300)));
  // This reply uses up the last exchange, so whatever follows is beyond the trace.
  EXPECT_TRUE(Peer->Exchange(":e1\r"));
  EXPECT_FALSE(Peer->Exchange("I1."));
  ASSERT_TRUE(replay.WaitForEnd(seconds(5)));
  const ReplayResult result = replay.Result();
  EXPECT_EQ(result.Ending, ReplayEnding::Diverged);
  EXPECT_NE(result.Report.find("The tool sent more than the trace holds: after the trace's last "
                               "datagram (line 11 (version)) it sent 3 bytes: 49 31 2E."),
            std::string::npos)
      << result.Report;
}

TEST_F(ReplayTest, AToolThatGoesQuietBeforeTheEndHasDiverged) {
  // The second request came 400 ms after the first: the replay waits twice that and a grace.
  TraceReplay& replay = Start(kVersionQuery);
  // The peer sends the first request and then nothing more, leaving the second exchange open.
  EXPECT_FALSE(Peer->Exchange(":e1\r", milliseconds(100)));
  // The limit is longer than in the other tests because the replay's own patience, over 800 ms
  // here, has to run out first.
  ASSERT_TRUE(replay.WaitForEnd(seconds(15)));
  const ReplayResult result = replay.Result();
  EXPECT_EQ(result.Ending, ReplayEnding::Diverged);
  EXPECT_TRUE(
      result.Report.starts_with("The tool went quiet: it sent 1 of the trace's 2 "
                                "datagrams; the next, at line 11 (version)"))
      << result.Report;
}

TEST_F(ReplayTest, OnlyALoopbackAddressIsTaken) {
  TraceReplay replay(Read(kVersionQuery),
                     {.Address = "0.0.0.0", .Port = 0, .Quiet = milliseconds(300), .OnLine = {}});
  EXPECT_THROW(replay.Start(), std::invalid_argument);
}

}  // namespace
}  // namespace qnf::sim
