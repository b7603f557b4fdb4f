// Faults injected into the controller's replies, and the trace a test reads afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "simulator/ControllerSimulator.h"
#include "tests/simulator/UdpPeer.h"

namespace qnf::sim::test {
namespace {

using Clock = std::chrono::steady_clock;
const std::string kIdentifyReply = "\x40.";

// `Peer` refers to the peer of the running test, so a check can receive further datagrams; a Hit
// must not outlive that test body. `SenderPort` is copied beforehand because a later receive may
// change the peer's last sender.
struct Hit {
  std::optional<std::string> Reply;
  Clock::duration Elapsed;
  std::uint16_t SenderPort;
  std::uint16_t ControllerPort;
  UdpPeer& Peer;
};

// The meaning of `Parameter` depends on the action: milliseconds for Delay, the reply length for
// Garbage, and for WrongLength the kind of change, where 0 adds one character and -1 drops one.
struct FaultCase {
  const char* Name;
  FaultAction Action;
  int Parameter;
  std::function<void(const Hit&)> Check;
};

// gtest names a failing case by this rather than by its bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.Name;
}

class ReplyFault : public ::testing::TestWithParam<FaultCase> {};

// The fault hits the second of three identify probes; the first and the third stay intact.
TEST_P(ReplyFault, ChangesOnlyTheChosenReply) {
  const FaultCase& c = GetParam();
  SimulatorConfig config;
  config.Mode = ControllerMode::BootLoader;
  config.Faults.push_back({CommandKind::Identify, 2, c.Action, c.Parameter});
  ControllerSimulator simulator(config);
  const std::uint16_t port = simulator.Start();
  UdpPeer peer(port);

  EXPECT_EQ(peer.Exchange("I1."), kIdentifyReply);
  // Taken before the probe is sent, so `Elapsed` covers the whole round trip and cannot come out
  // shorter than the injected delay.
  const auto sent = Clock::now();
  std::optional<std::string> reply =
      peer.Exchange("I1.", c.Action == FaultAction::NoReply ? kSilence : kReplyWait);
  // A failed ASSERT inside a check leaves only the lambda, so the third probe is still sent.
  c.Check(Hit{std::move(reply), Clock::now() - sent, peer.LastSender.port(), port, peer});
  EXPECT_EQ(peer.Exchange("I1."), kIdentifyReply);
  EXPECT_EQ(peer.LastSender.port(), port);
}

INSTANTIATE_TEST_SUITE_P(
    EveryAction, ReplyFault,
    ::testing::Values(FaultCase{"NoReply", FaultAction::NoReply, 0,
                                [](const Hit& h) { EXPECT_EQ(h.Reply, std::nullopt); }},
                      FaultCase{"LongerReply", FaultAction::WrongLength, 0,
                                [](const Hit& h) { EXPECT_EQ(h.Reply, kIdentifyReply + "."); }},
                      FaultCase{"ShorterReply", FaultAction::WrongLength, -1,
                                [](const Hit& h) { EXPECT_EQ(h.Reply, std::string("\x40")); }},
                      FaultCase{"NoTerminator", FaultAction::NoTerminator, 0,
                                [](const Hit& h) {
                                  ASSERT_TRUE(h.Reply.has_value());
                                  // Still two bytes: the dot is replaced by another character, not
                                  // cut off.
                                  EXPECT_EQ(h.Reply->size(), 2u);
                                  EXPECT_NE(h.Reply->back(), '.');
                                }},
                      FaultCase{"Garbage", FaultAction::Garbage, 6,
                                [](const Hit& h) {
                                  ASSERT_TRUE(h.Reply.has_value());
                                  EXPECT_EQ(h.Reply->size(), 6u);
                                  EXPECT_EQ(h.Reply->find('.'), std::string::npos);
                                }},
                      FaultCase{"Delay", FaultAction::Delay, 150,
                                [](const Hit& h) {
                                  EXPECT_EQ(h.Reply, kIdentifyReply);
                                  // Only a lower bound, since a loaded machine may add to the 150
                                  // ms. The reply must still arrive within kReplyWait to be seen
                                  // at all.
                                  EXPECT_GE(h.Elapsed, std::chrono::milliseconds(150));
                                }},
                      FaultCase{"ExtraDatagram", FaultAction::ExtraDatagram, 0,
                                [](const Hit& h) {
                                  EXPECT_EQ(h.Reply, kIdentifyReply);
                                  // Receiving the extra datagram here also takes it off the socket
                                  // before the third probe is sent.
                                  const std::optional<std::string> extra = h.Peer.Receive();
                                  ASSERT_TRUE(extra.has_value());
                                  EXPECT_NE(*extra, kIdentifyReply);
                                }},
                      FaultCase{"Oversized", FaultAction::Oversized, 0,
                                [](const Hit& h) {
                                  ASSERT_TRUE(h.Reply.has_value());
                                  EXPECT_EQ(h.Reply->size(), 5000u);
                                  // The true reply stands at the front, so a reader that looks
                                  // only at the first two bytes would accept all 5000.
                                  EXPECT_EQ(h.Reply->substr(0, 2), kIdentifyReply);
                                }},
                      FaultCase{"OtherSourcePort", FaultAction::OtherSourcePort, 0,
                                [](const Hit& h) {
                                  EXPECT_EQ(h.Reply, kIdentifyReply);
                                  EXPECT_NE(h.SenderPort, h.ControllerPort);
                                }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ReplyFaults, OccurrenceZeroHitsEveryCommandOfThatKindAndNoOther) {
  SimulatorConfig config;
  config.Faults.push_back({CommandKind::Version, 0, FaultAction::Garbage, 0});
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());

  for (int i = 0; i < 2; ++i) {
    const std::optional<std::string> reply = peer.Exchange(":e1\r");
    ASSERT_TRUE(reply.has_value());
    // A Garbage parameter of 0 gives eight characters here, as long as a whole version reply.
    EXPECT_EQ(reply->size(), 8u);
    EXPECT_NE(*reply, config.VersionReply);
  }
  // Entry is another kind of command and keeps its normal reply, which is why two faults are
  // counted and not three.
  EXPECT_EQ(peer.Exchange(":Q1ENTR\r"), "OK");
  EXPECT_EQ(simulator.Counts().FaultsApplied, 2u);
}

TEST(Trace, RecordsEveryDatagramWithKindSenderAndTime) {
  SimulatorConfig config;
  config.LoaderType = 1;
  config.StartOffset = 0x200;
  config.FlashSize = 0x1000;
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());
  // The order matters, since a kind depends on the state as well as on the bytes: "." is an
  // EchoProbe in application mode, while the same byte after the sync is Attention. Type 1 blocks
  // are 16 bytes, hence 32 characters. The zero byte is built with a count, as the literal "\0"
  // would convert to an empty string.
  const std::vector<std::pair<std::string, CommandKind>> sent{
      {"UU", CommandKind::WakeUU},
      {std::string(1, '\0'), CommandKind::WakeByte},
      {"U", CommandKind::WakeByte},
      {".", CommandKind::EchoProbe},
      {":e1\r", CommandKind::Version},
      {"I1.", CommandKind::Identify},
      {"AT+UART_CUR=9600,8,1,0,0\r\n", CommandKind::AtSetup},
      {":Q1ENTR\r", CommandKind::Entry},
      {"UUUUU....", CommandKind::Sync},
      {".", CommandKind::Attention},
      {"P1.", CommandKind::Select},
      {std::string(32, '0'), CommandKind::Block},
      {"Q", CommandKind::Abort},
      {"X", CommandKind::Finish},
      {"I1.x", CommandKind::Unknown},
  };
  constexpr std::chrono::milliseconds kPause{50};
  constexpr std::size_t kPauseBefore = 4;

  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (i == kPauseBefore) {
      // The trace stamps a datagram when the simulator's thread takes it, which on a loaded
      // machine may be well after it was sent: the pause starts once the earlier ones are in.
      ASSERT_TRUE(simulator.WaitForTrace(kPauseBefore, kReplyWait));
      std::this_thread::sleep_for(kPause);
    }
    // The replies are left unread; the trace, not the answers, tells when everything has arrived.
    peer.Send(sent[i].first);
  }
  ASSERT_TRUE(simulator.WaitForTrace(sent.size(), kReplyWait));

  const std::vector<TraceEntry> trace = simulator.Trace();
  ASSERT_EQ(trace.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(trace[i].Bytes, sent[i].first);
    EXPECT_EQ(trace[i].Kind, sent[i].second) << CommandKindName(trace[i].Kind);
    EXPECT_EQ(trace[i].SenderAddress, kLoopback);
    EXPECT_EQ(trace[i].SenderPort, peer.LocalPort());
    if (i > 0) {
      EXPECT_LE(trace[i - 1].Time, trace[i].Time);
    }
  }
  // Entry 3 was already in the trace when the sleep began and entry 4 was sent after it, so the
  // gap is at least the full 50 ms.
  EXPECT_GE(trace[kPauseBefore].Time - trace[kPauseBefore - 1].Time, kPause);
  // The zero byte and the single "U"; "UU" is a kind of its own.
  EXPECT_EQ(simulator.Counts().Of(CommandKind::WakeByte), 2u);
}

TEST(Loopback, OtherAddressesAreRefusedUnlessAllowed) {
  for (const char* address : {"0.0.0.0", "localhost"}) {
    SCOPED_TRACE(address);
    SimulatorConfig config;
    config.Address = address;
    ControllerSimulator simulator(config);
    // The refusal has to come from Start: an exception from the constructor would be thrown
    // outside this check and fail the test.
    EXPECT_THROW(simulator.Start(), std::invalid_argument);
  }
}

}  // namespace
}  // namespace qnf::sim::test
