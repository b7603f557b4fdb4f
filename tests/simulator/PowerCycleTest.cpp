// The power cycle after an update: the boot loader waiting to be turned off, the silence while
// off, and the application with its new version once the controller is back.

#include <gtest/gtest.h>

#include <array>
#include <asio.hpp>
#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "simulator/ControllerSimulator.h"
#include "tests/simulator/UdpPeer.h"

namespace qnf::sim {

// gtest names a phase by this rather than by its number.
void PrintTo(PowerPhase phase, std::ostream* out) {
  *out << PowerPhaseName(phase);
}

namespace test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kIdentify = "I1.";
constexpr std::string_view kVersion = ":e1\r";
constexpr std::string_view kDongleSetup = "AT+UART_CUR=9600,8,1,0,0\r\n";
const std::string kIdentifyReply = "\x40.";
// The version before the update is 010340 unless configured.
const std::string kVersionAfter = VersionReplyFor("010440");
// Long enough for any change of phase on a loaded machine; the cycles here last under a second.
constexpr std::chrono::milliseconds kPhaseWait{3000};

SimulatorConfig CycledConfig(std::chrono::milliseconds stay, std::chrono::milliseconds off,
                             bool portClosedWhileOff) {
  SimulatorConfig config;
  config.Mode = ControllerMode::BootLoader;
  config.LoaderType = 1;
  config.StartOffset = 0x200;
  config.FlashSize = 0x1000;
  config.PowerCycleAfterUpdate = PowerCycle{stay, off, portClosedWhileOff, {}};
  return config;
}

// The tool's programming of one MCU, cut short: select, one block, finish.
void Program(UdpPeer& peer, int mcu) {
  const std::string digit = std::to_string(mcu);
  ASSERT_TRUE(peer.Exchange("P" + digit + ".").has_value());
  ASSERT_TRUE(peer.Exchange(NibbleText(std::vector<std::uint8_t>(16, 0x11))).has_value());
  const std::optional<std::string> finished = peer.Exchange("X");
  ASSERT_TRUE(finished.has_value());
  EXPECT_TRUE(finished->ends_with("X.")) << *finished;
}

// The phase the controller was in at `time`, by its record of changes.
PowerPhase PhaseAt(const std::vector<PowerChange>& changes, Clock::time_point time) {
  PowerPhase phase = PowerPhase::On;
  for (const PowerChange& change : changes) {
    if (change.Time <= time) phase = change.Phase;
  }
  return phase;
}

long long Milliseconds(Clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// A send from a connected socket, which learns of an ICMP "port unreachable" as an error: the
// error of the first receive, or timed_out when nothing comes.
std::error_code ConnectedProbe(std::uint16_t port, std::string_view probe) {
  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::make_address(kLoopback), 0));
  socket.connect(asio::ip::udp::endpoint(asio::ip::make_address(kLoopback), port));
  std::error_code error;
  socket.send(asio::buffer(probe), 0, error);
  if (error) return error;
  std::array<char, 64> buffer{};
  std::optional<std::error_code> received;
  socket.async_receive(asio::buffer(buffer),
                       [&](const std::error_code& e, std::size_t) { received = e; });
  io.run_for(kReplyWait);
  return received.value_or(asio::error::timed_out);
}

// Detection's two probes, sent over and over as the tool watches after an update: each is
// answered as the phase it came in asks, and the phases follow the configured times.
TEST(PowerCycle, BootLoaderThenSilenceThenTheApplicationWithTheVersionAfter) {
  SimulatorConfig config = CycledConfig(300ms, 400ms, /*portClosedWhileOff=*/false);
  config.McuCount = 2;
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());

  ASSERT_NO_FATAL_FAILURE(Program(peer, 1));
  // One MCU of two: the update goes on.
  EXPECT_EQ(simulator.Phase(), PowerPhase::On);
  ASSERT_NO_FATAL_FAILURE(Program(peer, 2));
  const std::size_t afterUpdate = simulator.Trace().size();
  const Clock::time_point lastFinish = simulator.Trace().back().Time;

  // Nothing is waited for longer than the phase asks, so a probe lands in every phase.
  constexpr std::chrono::milliseconds kQuiet{100};
  std::array<int, kPowerPhaseCount> probes{};
  bool versionAfter = false;
  const Clock::time_point deadline = Clock::now() + kPhaseWait;
  for (std::size_t sent = afterUpdate; !versionAfter && Clock::now() < deadline;) {
    for (const std::string_view probe : {kIdentify, kVersion}) {
      peer.Send(probe);
      ASSERT_TRUE(simulator.WaitForTrace(++sent, kReplyWait));
      const PowerPhase phase = simulator.Trace()[sent - 1].Phase;
      ++probes[static_cast<std::size_t>(phase)];
      std::optional<std::string> expected;
      if (phase == PowerPhase::UpdateEnded && probe == kIdentify) expected = kIdentifyReply;
      if (phase == PowerPhase::Back && probe == kVersion) expected = kVersionAfter;
      EXPECT_NE(phase, PowerPhase::On);
      EXPECT_EQ(peer.Receive(expected ? kReplyWait : kQuiet), expected)
          << probe << " in phase " << PowerPhaseName(phase);
      versionAfter = versionAfter || (phase == PowerPhase::Back && probe == kVersion);
    }
  }
  EXPECT_TRUE(versionAfter);
  EXPECT_GT(probes[static_cast<std::size_t>(PowerPhase::UpdateEnded)], 0);
  EXPECT_GT(probes[static_cast<std::size_t>(PowerPhase::Off)], 0);

  const std::vector<PowerChange> changes = simulator.PowerChanges();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].Phase, PowerPhase::UpdateEnded);
  EXPECT_EQ(changes[0].Time, lastFinish);
  EXPECT_EQ(changes[1].Phase, PowerPhase::Off);
  EXPECT_EQ(Milliseconds(changes[1].Time - changes[0].Time), 300);
  EXPECT_EQ(changes[2].Phase, PowerPhase::Back);
  EXPECT_EQ(Milliseconds(changes[2].Time - changes[1].Time), 400);
  const std::vector<TraceEntry> trace = simulator.Trace();
  // The last finish, which ends the update, still came while it was on.
  for (std::size_t i = 0; i < trace.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(trace[i].Phase, i < afterUpdate ? PowerPhase::On : PhaseAt(changes, trace[i].Time));
  }
  EXPECT_EQ(simulator.Mcu(1).Mode, ControllerMode::Application);
  EXPECT_EQ(simulator.Mcu(2).Mode, ControllerMode::Application);
}

TEST(PowerCycle, ThePortRefusesSendsWhileOffAndAnswersOnItAgainWhenBack) {
  ControllerSimulator simulator(CycledConfig(300ms, 300ms, /*portClosedWhileOff=*/true));
  const std::uint16_t port = simulator.Start();
  UdpPeer peer(port);
  ASSERT_NO_FATAL_FAILURE(Program(peer, 1));

  ASSERT_TRUE(simulator.WaitForPhase(PowerPhase::Off, kPhaseWait));
  EXPECT_EQ(ConnectedProbe(port, kIdentify), asio::error::connection_refused);
  ASSERT_TRUE(simulator.WaitForPhase(PowerPhase::Back, kPhaseWait));
  const std::error_code answered = ConnectedProbe(port, kVersion);
  EXPECT_FALSE(answered) << answered.message();
  EXPECT_EQ(peer.Exchange(kVersion), kVersionAfter);
  EXPECT_EQ(peer.LastSender.port(), port);
  for (const TraceEntry& entry : simulator.Trace()) EXPECT_NE(entry.Phase, PowerPhase::Off);
}

// The dongle is off with the controller: while off even the echo and the set-up's "OK" stay
// away, and once back identify goes unheard until detection sets the serial line up again.
TEST(PowerCycle, TheDongleAnswersNothingWhileOffAndLosesItsSetUp) {
  SimulatorConfig config = CycledConfig(300ms, 300ms, /*portClosedWhileOff=*/false);
  config.Dongle = true;
  config.Echo = true;
  config.PowerCycleAfterUpdate->VersionReply = VersionReplyFor("020511");
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());
  ASSERT_TRUE(peer.Exchange(kDongleSetup).has_value());
  ASSERT_NO_FATAL_FAILURE(Program(peer, 1));

  ASSERT_TRUE(simulator.WaitForPhase(PowerPhase::Off, kPhaseWait));
  EXPECT_EQ(peer.Exchange(kDongleSetup, kSilence), std::nullopt);
  EXPECT_EQ(peer.Exchange(kIdentify, kSilence), std::nullopt);

  ASSERT_TRUE(simulator.WaitForPhase(PowerPhase::Back, kPhaseWait));
  EXPECT_FALSE(simulator.DongleReady());
  EXPECT_EQ(peer.Exchange(kVersion), std::string(kVersion) + VersionReplyFor("020511"));
  EXPECT_EQ(peer.Exchange(":Q1ENTR\r"), ":Q1ENTR\rOK");
  EXPECT_EQ(peer.Exchange(kIdentify, kSilence), std::nullopt);
  EXPECT_EQ(peer.Exchange(kDongleSetup), "OK\r\n");
  EXPECT_EQ(peer.Exchange(kIdentify), std::string(kIdentify) + kIdentifyReply);
}

// Turned off as soon as the finish is answered, and never on again.
TEST(PowerCycle, OffForEverAnswersNothingFromTheFinishOn) {
  ControllerSimulator simulator(CycledConfig(0ms, kOffForEver, /*portClosedWhileOff=*/false));
  UdpPeer peer(simulator.Start());
  ASSERT_NO_FATAL_FAILURE(Program(peer, 1));
  ASSERT_TRUE(simulator.WaitForPhase(PowerPhase::Off, kPhaseWait));

  for (const std::string_view probe :
       {kIdentify, kVersion, std::string_view("UU"), std::string_view("."), kDongleSetup}) {
    SCOPED_TRACE(probe);
    EXPECT_EQ(peer.Exchange(probe, kSilence), std::nullopt);
    EXPECT_EQ(simulator.Trace().back().Phase, PowerPhase::Off);
  }
  const std::vector<PowerChange> changes = simulator.PowerChanges();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].Phase, PowerPhase::Off);
  EXPECT_EQ(changes[1].Time, changes[0].Time);
}

TEST(PowerCycle, WithoutOneAnUpdatedControllerStaysInItsBootLoader) {
  SimulatorConfig config = CycledConfig(0ms, 0ms, false);
  config.PowerCycleAfterUpdate.reset();
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());
  ASSERT_NO_FATAL_FAILURE(Program(peer, 1));

  EXPECT_EQ(peer.Exchange(kVersion, kSilence), std::nullopt);
  EXPECT_EQ(peer.Exchange(kIdentify), kIdentifyReply);
  EXPECT_EQ(simulator.Mcu(1).Mode, ControllerMode::BootLoader);
  const std::vector<PowerChange> changes = simulator.PowerChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Phase, PowerPhase::UpdateEnded);
  EXPECT_EQ(simulator.Trace().back().Phase, PowerPhase::UpdateEnded);
}

// Back on, the controller takes another update, which ends, once every MCU has finished anew,
// in a power cycle of its own.
// Each update comes back with the version before it raised: a second update is no repeat.
TEST(PowerCycle, EveryUpdateAfterComingBackEndsInAnotherCycleWithANewVersion) {
  SimulatorConfig config = CycledConfig(100ms, 100ms, /*portClosedWhileOff=*/true);
  config.McuCount = 2;
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());
  for (int update = 1; update <= 2; ++update) {
    SCOPED_TRACE(update);
    if (update == 2) {
      EXPECT_EQ(peer.Exchange(":Q1ENTR\r"), "OK");
      EXPECT_EQ(peer.Exchange(":Q2ENTR\r"), "OK");
      EXPECT_TRUE(peer.Exchange("UUUUU....").has_value());
    }
    ASSERT_NO_FATAL_FAILURE(Program(peer, 1));
    EXPECT_NE(simulator.Phase(), PowerPhase::UpdateEnded);
    ASSERT_NO_FATAL_FAILURE(Program(peer, 2));
    ASSERT_TRUE(simulator.WaitForPhase(PowerPhase::Back, kPhaseWait));
    EXPECT_EQ(peer.Exchange(kVersion), update == 1 ? kVersionAfter : VersionReplyFor("010540"));
  }
  std::vector<PowerPhase> phases;
  std::vector<std::string> versions;
  for (const PowerChange& change : simulator.PowerChanges()) {
    phases.push_back(change.Phase);
    if (change.Phase == PowerPhase::Back) versions.push_back(change.VersionReply);
  }
  EXPECT_EQ(phases,
            (std::vector<PowerPhase>{PowerPhase::UpdateEnded, PowerPhase::Off, PowerPhase::Back,
                                     PowerPhase::UpdateEnded, PowerPhase::Off, PowerPhase::Back}));
  EXPECT_EQ(versions, (std::vector<std::string>{kVersionAfter, VersionReplyFor("010540")}));
}

TEST(PowerCycleText, RaisedVersionCarriesThroughTheFirstFourDigits) {
  // A fourth byte that is no digit, as --version-digits' escapes may give, carries nothing.
  const std::array<std::pair<std::string_view, std::string_view>, 6> cases{{
      {"010340", "010440"},
      {"010940", "011040"},
      {"019940", "020040"},
      {"999988", "000088"},
      {"010A40", "010B40"},
      {std::string_view("010\xFF"
                        "40",
                        6),
       std::string_view("010\0"
                        "40",
                        6)},
  }};
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(before);
    EXPECT_EQ(RaisedVersionReply(VersionReplyFor(before)), VersionReplyFor(after));
  }
  EXPECT_THROW(RaisedVersionReply("e01034\r"), std::invalid_argument);
}

TEST(PowerCycleText, StayAndOffAreMilliseconds) {
  const PowerCycle cycle = ParsePowerCycle("3000:2000");
  EXPECT_EQ(cycle.BootLoaderFor, 3000ms);
  EXPECT_EQ(cycle.OffFor, 2000ms);
  EXPECT_EQ(ParsePowerCycle("0:0").OffFor, kOffForEver);
  for (const char* bad : {"3000", "3000:", ":2000", "-1:5", "5:-1", "1:2:3", "a:b", "1.5:2"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParsePowerCycle(bad), std::invalid_argument);
  }
}

}  // namespace
}  // namespace test
}  // namespace qnf::sim
