#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "support/LoopbackPeer.h"
#include "transport/ComPort.h"
#include "transport/CommandStopped.h"

namespace {

using namespace std::chrono;

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Port.Host = "127.0.0.1";
    Port.Port = Peer.port();
    ReadWait = 300;
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a port
    // that did not open.
    ASSERT_TRUE(Port.Open());
  }

  // The peer learns the port's local address from a first datagram.
  void Introduce() {
    Port.Write(Bytes("hi"), 2);
    ASSERT_TRUE(Peer.receive());
  }

  // Needs an Introduce first, and another after Port is reopened, because the destination is the
  // port number of the last sender the peer saw.
  void Answer(const std::vector<std::uint8_t>& bytes) { Peer.sendTo(Peer.sender().port(), bytes); }

  // Declared before Port, so it is bound before SetUp asks for its number and is destroyed after
  // Port.
  LoopbackPeer Peer;
  TCOMPort Port;
  std::uint32_t ReadWait = 300;  // milliseconds, for each Read
};

TEST_F(TransportTest, SilenceReturnsZeroAfterTimeoutAndLeavesBufferAlone) {
  std::array<std::uint8_t, 16> buf;
  buf.fill(0xAA);
  const auto start = steady_clock::now();
  EXPECT_EQ(Port.Read(buf, 1, ReadWait), 0u);
  const auto waited = duration_cast<milliseconds>(steady_clock::now() - start).count();
  // Allows 20 ms below the 300 ms asked for, as clocks and timers may round differently.
  EXPECT_GE(waited, 280);
  EXPECT_LT(waited, 1500);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](auto b) { return b == 0xAA; }));
}

TEST_F(TransportTest, ALateDatagramInsideTheTimeoutIsReturned) {
  Introduce();
  ReadWait = 2500;
  std::thread late([this] {
    std::this_thread::sleep_for(milliseconds(1500));
    Answer(Bytes("late."));
  });
  std::array<std::uint8_t, 16> buf{};
  const auto start = steady_clock::now();
  const auto received = Port.Read(buf, 1, ReadWait);
  const auto waited = duration_cast<milliseconds>(steady_clock::now() - start).count();
  // Joined before the first ASSERT, which returns from the test on failure; destroying a thread
  // that is still joinable ends the whole program.
  late.join();
  ASSERT_EQ(received, 5u);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 5), "late.");
  EXPECT_GE(waited, 1450);
  // Below the 2500 ms timeout, so Read must have returned when the datagram came at about 1500 ms
  // and not when its time ran out.
  EXPECT_LT(waited, 2400);
}

TEST_F(TransportTest, AbortEndsAWaitAtOnceAndHoldsUntilCleared) {
  ReadWait = 10000;
  std::thread stopper([this] {
    std::this_thread::sleep_for(milliseconds(200));
    Port.Abort();
  });
  std::array<std::uint8_t, 16> buf{};
  const auto start = steady_clock::now();
  EXPECT_THROW(Port.Read(buf, 1, ReadWait), ECommandStopped);
  const auto waited = duration_cast<milliseconds>(steady_clock::now() - start).count();
  stopper.join();
  EXPECT_LT(waited, 1000);
  EXPECT_THROW(Port.Write(Bytes("UU"), 2), ECommandStopped);
  EXPECT_THROW(Port.Open(), ECommandStopped);
  EXPECT_FALSE(Port.Enabled()) << "Open closed the old endpoint before it refused";
  EXPECT_FALSE(Peer.receive(milliseconds(100))) << "nothing was sent";

  Port.ClearAbort();
  ASSERT_TRUE(Port.Open());
  ReadWait = 300;
  // The peer still holds the old endpoint's address, so it must hear from the new one before it
  // can answer.
  Introduce();
  Answer(Bytes("ok"));
  EXPECT_EQ(Port.Read(buf, 1, ReadWait), 2u);
}

TEST_F(TransportTest, ReadReturnsTheWholeDatagramWhateverCountSays) {
  Introduce();
  const std::vector<std::uint8_t> reply{':', 'e', '1', '\r', 'x', '0',
                                        '3', '1', 'A', '0',  '5', 'y'};
  Answer(reply);
  std::array<std::uint8_t, 128> buf{};
  // A count of 1 and the carriage return in the middle must not cut the reply: all 12 bytes come
  // from one call.
  ASSERT_EQ(Port.Read(buf, 1, ReadWait), 12u);
  EXPECT_TRUE(std::equal(reply.begin(), reply.end(), buf.begin()));
}

TEST_F(TransportTest, WaitingDatagramsComeInOrderOrThePurgedOneIsGone) {
  Introduce();
  Answer(Bytes("first"));
  Answer(Bytes("second"));
  Answer(Bytes("third"));
  // Gives all three datagrams time to arrive, so that PurgeIn finds "second" at the head of the
  // queue. It drops that one alone, and the next Read gives "third".
  std::this_thread::sleep_for(milliseconds(50));
  std::array<std::uint8_t, 128> buf{};
  ASSERT_EQ(Port.Read(buf, 4, ReadWait), 5u);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 5), "first");
  Port.PurgeIn();
  ASSERT_EQ(Port.Read(buf, 4, ReadWait), 5u);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 5), "third");
}

TEST_F(TransportTest, PurgeInWithNothingWaitingReturnsAtOnce) {
  const auto start = steady_clock::now();
  Port.PurgeIn();
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 50);
  Introduce();
  Answer(Bytes("kept"));
  std::array<std::uint8_t, 16> buf{};
  EXPECT_EQ(Port.Read(buf, 1, ReadWait), 4u);
}

TEST_F(TransportTest, DatagramFromAnotherPortIsNeverReturned) {
  Introduce();
  LoopbackPeer stranger;
  stranger.sendTo(Peer.sender().port(), Bytes("intruder"));
  std::array<std::uint8_t, 16> buf{};
  // The foreign datagram neither comes back nor ends the wait as a failure: Read reports silence,
  // and the peer's own answer still gets through afterwards.
  EXPECT_EQ(Port.Read(buf, 1, ReadWait), 0u);
  Answer(Bytes("ok"));
  ASSERT_EQ(Port.Read(buf, 1, ReadWait), 2u);
  EXPECT_EQ(buf[0], 'o');
}

TEST_F(TransportTest, LongDatagramsAreHeldWholeOrCutWithoutOverrun) {
  Introduce();
  struct Case {
    std::size_t Sent;
    std::size_t Kept;
  };
  // Below, exactly at and above the 4096 bytes kept: 5000 sent gives 4096 back and the last 904
  // are lost.
  const Case cases[] = {
      {.Sent = 3000, .Kept = 3000}, {.Sent = 4096, .Kept = 4096}, {.Sent = 5000, .Kept = 4096}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> datagram(c.Sent);
    for (std::size_t i = 0; i < datagram.size(); ++i)
      datagram[i] = static_cast<std::uint8_t>(i * 7);
    Answer(datagram);
    // A guard area after the buffer must stay untouched.
    std::vector<std::uint8_t> area(kReceiveCapacity + 64, 0xEE);
    // Each turn also shows that the cut tail of a datagram is not handed out by a later Read, as
    // sizes must match exactly.
    ASSERT_EQ(Port.Read(std::span(area.data(), kReceiveCapacity), 1, ReadWait), c.Kept) << c.Sent;
    EXPECT_TRUE(std::equal(datagram.begin(), datagram.begin() + c.Kept, area.begin()));
    EXPECT_TRUE(
        std::all_of(area.begin() + kReceiveCapacity, area.end(), [](auto b) { return b == 0xEE; }));
  }
}

TEST_F(TransportTest, ABufferSmallerThanTheDatagramIsNotOverrun) {
  Introduce();
  Answer(std::vector<std::uint8_t>(300, 0x41));
  std::array<std::uint8_t, 160> area;
  area.fill(0xEE);
  // 300 bytes meet a span of 128, so 128 are returned and the 32 guard bytes behind them keep
  // 0xEE.
  EXPECT_EQ(Port.Read(std::span(area.data(), 128), 1, ReadWait), 128u);
  EXPECT_TRUE(std::all_of(area.begin() + 128, area.end(), [](auto b) { return b == 0xEE; }));
}

TEST_F(TransportTest, OpenOnAnOpenPortMakesANewEndpointAndCloseIsHarmless) {
  EXPECT_EQ(Port.InQueCount(), 4096);
  EXPECT_EQ(Port.OutQueCount(), 0);
  ASSERT_TRUE(Port.Open());
  EXPECT_TRUE(Port.Enabled());
  Introduce();
  Port.Close();
  Port.Close();
  EXPECT_FALSE(Port.Enabled());
  EXPECT_EQ(Port.InQueCount(), -1);
  EXPECT_EQ(Port.OutQueCount(), -1);
  // On a closed port this must simply return; an exception here would fail the test.
  Port.PurgeIn();
}

TEST_F(TransportTest, AnUnlistenedPortIsSilenceNotAFailure) {
  // Made on the heap so that it can be destroyed mid-test: its number is read first, then the
  // delete leaves a port where nobody listens.
  LoopbackPeer* gone = new LoopbackPeer;
  Port.Port = gone->port();
  delete gone;
  ASSERT_TRUE(Port.Open());
  std::array<std::uint8_t, 16> buf{};
  Port.Write(Bytes("UU"), 2);
  EXPECT_EQ(Port.Read(buf, 1, ReadWait), 0u);
  // The system may report the unreachable port as an error on a later socket call, so writing,
  // purging and reading are all repeated after the first datagram went nowhere.
  Port.Write(Bytes("UU"), 2);
  Port.PurgeIn();
  EXPECT_EQ(Port.Read(buf, 1, ReadWait), 0u);
}

TEST(TransportFailure, UnresolvableHostRaisesWithTheSystemsText) {
  // An empty name is no name: the resolver would otherwise take it for this computer.
  for (const char* host : {"no-such-controller.invalid", ""}) {
    SCOPED_TRACE(host);
    TCOMPort port;
    port.Host = host;
    try {
      port.Open();
      FAIL() << "Open succeeded";
    } catch (const std::system_error& error) {
      EXPECT_FALSE(std::string(error.what()).empty());
      // The text must be the system's message alone. A std::system_error built with a text of its
      // own would put that in front, and the two would differ.
      EXPECT_EQ(std::string(error.what()), error.code().message());
    }
    EXPECT_FALSE(port.Enabled());
  }
}

TEST(TransportFailure, ReadAndWriteOnAClosedPortRaise) {
  TCOMPort port;
  std::array<std::uint8_t, 4> buf{};
  EXPECT_THROW(port.Write(buf, 4), std::system_error);
  EXPECT_THROW(port.Read(buf, 4, 100), std::system_error);
}

}  // namespace
