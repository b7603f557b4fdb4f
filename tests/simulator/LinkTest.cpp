// What detection meets: which probes each mode answers, the echoing link and the dongle.

#include <gtest/gtest.h>

#include <string>

#include "simulator/ControllerSimulator.h"
#include "tests/simulator/UdpPeer.h"

namespace qnf::sim::test {
namespace {

const std::string kDongleSetup = "AT+UART_CUR=9600,8,1,0,0\r\n";

TEST(Detection, ApplicationAnswersOnlyTheVersionProbe) {
  SimulatorConfig config;
  config.VersionReply = VersionReplyFor("031A05");
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());

  for (const char* silent : {"UU", ".", "I1."}) {
    SCOPED_TRACE(silent);
    EXPECT_EQ(peer.Exchange(silent, kSilence), std::nullopt);
  }
  const std::optional<std::string> version = peer.Exchange(":e1\r");
  ASSERT_TRUE(version.has_value());
  ASSERT_EQ(version->size(), 8u);
  // The eight characters are one in front, the six of the version and one behind, so the version
  // starts at position 1.
  EXPECT_EQ(version->substr(1, 6), "031A05");
}

TEST(Detection, BootLoaderAnswersOnlyTheIdentifyProbe) {
  SimulatorConfig config;
  config.Mode = ControllerMode::BootLoader;
  // Comes back as one raw byte, not as the digits "0C".
  config.ModelByte = 0x0C;
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());

  for (const char* silent : {"UU", ".", ":e1\r"}) {
    SCOPED_TRACE(silent);
    EXPECT_EQ(peer.Exchange(silent, kSilence), std::nullopt);
  }
  EXPECT_EQ(peer.Exchange("I1."), std::string("\x0C."));
}

TEST(EchoingLink, ReturnsEachCommandAheadOfItsReplyInOneDatagram) {
  SimulatorConfig config;
  config.Echo = true;
  config.Mode = ControllerMode::BootLoader;
  config.LoaderType = 8;
  config.StartOffset = 0xC00;
  config.ModelByte = 0x0B;
  ControllerSimulator boot(config);
  UdpPeer peer(boot.Start());
  // Type 8 blocks are 64 bytes, hence 128 characters; the checksum of zeros is four zero bytes,
  // sent as eight digits.
  const std::string zeros(128, '0');

  // The boot loader has no reply to "." or "UU", so the echo comes back alone. That tells an
  // echoing link from a direct one, on which both probes meet silence.
  EXPECT_EQ(peer.Exchange("."), ".");
  EXPECT_EQ(peer.Exchange("UU"), "UU");
  EXPECT_EQ(peer.Exchange("I1."), std::string("I1.\x0B."));
  EXPECT_EQ(peer.Exchange("UUUUU...."), "UUUUU....U.");
  EXPECT_EQ(peer.Exchange("."), ".");
  EXPECT_EQ(peer.Exchange("P1."), "P1.P.");
  EXPECT_EQ(peer.Exchange(zeros), zeros + "00000000.");
  // The first X is the echo and "X." the reply.
  EXPECT_EQ(peer.Exchange("X"), "XX.");

  SimulatorConfig echoed;
  echoed.Echo = true;
  ControllerSimulator application(echoed);
  UdpPeer tool(application.Start());
  EXPECT_EQ(tool.Exchange(":e1\r"), ":e1\r" + application.Config().VersionReply);
}

TEST(Dongle, ControllerHearsIdentifyAndSelectOnlyAfterSerialSetUp) {
  SimulatorConfig config;
  config.Mode = ControllerMode::BootLoader;
  config.Dongle = true;
  config.Echo = true;  // even the echo stays away while the serial line is wrong
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());

  EXPECT_EQ(peer.Exchange("I1.", kSilence), std::nullopt);
  EXPECT_EQ(peer.Exchange("P1.", kSilence), std::nullopt);
  const std::optional<std::string> ok = peer.Exchange(kDongleSetup);
  ASSERT_TRUE(ok.has_value());
  // The wording of the answer is left open; the two probes that follow show that the set-up took
  // effect.
  EXPECT_FALSE(ok->empty());
  EXPECT_EQ(peer.Exchange("I1."), std::string("I1.\x40."));
  EXPECT_EQ(peer.Exchange("P1."), "P1.P.");
}

TEST(Dongle, ThatIgnoresSetUpLeavesTheControllerDeaf) {
  SimulatorConfig config;
  config.Mode = ControllerMode::BootLoader;
  config.Dongle = true;
  // The set-up command is still sent, but it is neither answered nor acted on, so identify stays
  // unheard just as it was before.
  config.DongleAnswersSetup = false;
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());

  EXPECT_EQ(peer.Exchange(kDongleSetup, kSilence), std::nullopt);
  EXPECT_EQ(peer.Exchange("I1.", kSilence), std::nullopt);
  // Silence alone could also be a lost reply; this shows that the line was never set up.
  EXPECT_FALSE(simulator.DongleReady());
}

}  // namespace
}  // namespace qnf::sim::test
