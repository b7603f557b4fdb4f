/*
 * Runs one short exchange between a port and a loopback peer, then checks that the trace text
 * shows it in order: opening, datagram out, datagram in, a read that times out, closing.
 */
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "support/LoopbackPeer.h"
#include "trace/PortTrace.h"
#include "transport/ComPort.h"
#include "transport/PortTraceListener.h"

namespace {

TEST(PortTrace, ThePortRecordsWhatCrossesTheSocket) {
  LoopbackPeer peer;
  std::ostringstream out;
  TPortTrace trace(out);
  TPortTraceListener traffic;
  traffic.Trace = &trace;
  TCOMPort port(&traffic);
  port.Host = "127.0.0.1";
  port.Port = peer.port();
  ASSERT_TRUE(port.Open());
  port.Write(Bytes("I1."), 3);
  ASSERT_TRUE(peer.receive());
  // The answer goes to the port the first datagram came from, so the peer must have received that
  // one before.
  peer.sendTo(peer.sender().port(), Bytes("X."));
  std::array<std::uint8_t, 16> buf{};
  EXPECT_EQ(port.Read(buf, 1, 100), 2u);
  EXPECT_EQ(port.Read(buf, 1, 100), 0u);
  port.Close();
  trace.Finish();
  const std::string text = out.str();
  const auto at = [&](const char* what) { return text.find(what); };
  // These checks are fatal and come before the order checks because npos is the largest position
  // and would pass as the later one.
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
