/*
 * Tests the text trace of the port's traffic, first by calling TPortTrace directly, then through a
 * TCOMPort that talks to a loopback peer. Events go in through calls on the trace, come out as
 * timed lines in a string stream and are compared as text. The stream is read after the trace has
 * been finished, either by leaving its scope or by Finish.
 */
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "support/LoopbackPeer.h"
#include "transport/ComPort.h"
#include "transport/PortTrace.h"

namespace {

TEST(PortTrace, RecordsEachDatagramWithDirectionLengthHexAndText) {
  std::ostringstream out;
  {
    TPortTrace trace(out);
    trace.Begin("update fw.QNF");
    const std::array<std::uint8_t, 4> version{':', 'e', '1', '\r'};
    trace.Sent(version);
    const std::array<std::uint8_t, 2> reply{0x88, '.'};
    trace.Received(reply);
    trace.TimedOut(2000);
    trace.Paused(std::chrono::milliseconds(500));
  }
  std::istringstream lines(out.str());
  std::string line;
  // These are line endings, because a line starts with its time. Bytes that do not print, 0x0D and
  // 0x88 here, show as a dot, just like a real full stop.
  const char* expected[] = {"update fw.QNF", "sent         4  3A 65 31 0D  |:e1.|",
                            "received     2  88 2E  |..|", "time-out after 2000 ms",
                            "pause 500 ms"};
  for (const char* text : expected) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_TRUE(line.ends_with(text)) << line;
    EXPECT_NE(line.find(" ms  "), std::string::npos) << "every line has its time: " << line;
  }
  EXPECT_FALSE(std::getline(lines, line));
}

TEST(PortTrace, KeepsTheBeginningAndTheEndWithinItsBounds) {
  std::ostringstream out;
  {
    TPortTrace trace(out, 300, 300);
    for (int i = 0; i < 1000; ++i) trace.Note("line " + std::to_string(i));
  }
  const std::string text = out.str();
  // The two bounds give 600 characters; the other 100 leave room for the line about what was left
  // out.
  EXPECT_LT(text.size(), 700u);
  EXPECT_NE(text.find(" line 0\n"), std::string::npos);
  EXPECT_NE(text.find(" line 999\n"), std::string::npos);
  EXPECT_NE(text.find("lines left out to keep the trace bounded"), std::string::npos);
  EXPECT_LT(text.find(" line 0\n"), text.find("left out"));
  EXPECT_LT(text.find("left out"), text.find(" line 999\n"));
}

TEST(PortTrace, ThePortRecordsWhatCrossesTheSocket) {
  LoopbackPeer peer;
  std::ostringstream out;
  // Declared before the port, so it is destroyed after it and the port's pointer stays valid
  // throughout.
  TPortTrace trace(out);
  TCOMPort port;
  port.Host = "127.0.0.1";
  port.Port = peer.port();
  port.Timeout = 100;
  port.Trace = &trace;
  ASSERT_TRUE(port.Open());
  port.Write(Bytes("I1."), 3);
  ASSERT_TRUE(peer.receive());
  peer.sendTo(peer.sender().port(), Bytes("X."));
  std::array<std::uint8_t, 16> buf{};
  EXPECT_EQ(port.Read(buf, 1), 2u);
  // Nothing more was sent, so this read waits out the 100 ms and returns 0, which puts the
  // time-out line into the trace.
  EXPECT_EQ(port.Read(buf, 1), 0u);
  port.Close();
  trace.Finish();
  const std::string text = out.str();
  const auto at = [&](const char* what) { return text.find(what); };
  ASSERT_NE(at("open 127.0.0.1:"), std::string::npos);
  ASSERT_NE(at("sent         3  49 31 2E  |I1.|"), std::string::npos);
  ASSERT_NE(at("received     2  58 2E  |X.|"), std::string::npos);
  ASSERT_NE(at("time-out after 100 ms"), std::string::npos);
  ASSERT_NE(at("close"), std::string::npos);
  EXPECT_LT(at("open"), at("sent"));
  EXPECT_LT(at("sent"), at("received"));
  EXPECT_LT(at("received"), at("time-out"));
  EXPECT_LT(at("time-out"), at("close"));
}

}  // namespace
