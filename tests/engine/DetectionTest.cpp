// Detection as each kind of controller and link answers it: what the engine concludes, what the
// controller heard and when, and what the person is shown.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/engine/EngineFixture.h"
#include "tests/support/LoopbackPeer.h"

namespace {

using namespace engine_test;
using namespace std::chrono;
using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;
using qnf::sim::Fault;
using qnf::sim::FaultAction;
using qnf::sim::SimulatorConfig;

// Runs the engine's detection step on its own and checks the result from three sides. A test
// typically describes a controller in a SimulatorConfig, starts the simulator, which also gives
// the engine its port, and calls Connect. It then reads the engine's fields for what was
// concluded, the simulator's trace for what was sent, and the recording front-end for boxes and
// status text. Engine and FrontEnd live for the whole test, so a loop that restarts the controller
// carries their state into its next pass.
constexpr auto kCannotConnect = "box:Can not connect to a motor controller.";

using DetectionTest = EngineTest;

// Compares as text the first n bytes of the reply buffer; n must not exceed the buffer's size.
std::string ResponseText(const TestEngine& engine, std::size_t n) {
  return std::string(engine.Response.begin(), engine.Response.begin() + n);
}

TEST_F(DetectionTest, ApplicationBehindAPlainLink) {
  SimulatorConfig config;
  config.VersionReply = qnf::sim::VersionReplyFor("031A05");
  StartController(config);
  // These three fields start at values that contradict the configured controller, so the checks
  // for 0 and false below pass only if detection itself resets them.
  Engine.LoaderType = 5;
  Engine.SimpleBusMode = true;
  Engine.MCInBootloaderStatus = true;

  EXPECT_TRUE(Connect());
  EXPECT_FALSE(Engine.MCInBootloaderStatus);
  EXPECT_FALSE(Engine.SimpleBusMode);
  EXPECT_EQ(ResponseText(Engine, 8), config.VersionReply);
  EXPECT_EQ(Engine.CmdStr, ":e1\r");
  EXPECT_EQ(Engine.LoaderType, 0);
  // The front-end starts with a placeholder text here, so an empty string shows that the engine
  // cleared the line, not that it never touched it.
  EXPECT_EQ(FrontEnd.Status, "");
  EXPECT_FALSE(Engine.UDPPort.Enabled());
  EXPECT_TRUE(FrontEnd.Boxes.empty());
}

TEST_F(DetectionTest, ApplicationBehindAnEchoingLink) {
  SimulatorConfig config;
  config.Echo = true;
  StartController(config);
  EXPECT_TRUE(Connect());
  EXPECT_TRUE(Engine.SimpleBusMode);
  EXPECT_FALSE(Engine.MCInBootloaderStatus);
  EXPECT_EQ(ResponseText(Engine, 8), config.VersionReply);
}

TEST_F(DetectionTest, BootLoaderAnswersWithItsModelByte) {
  for (const bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "echo" : "plain");
    SimulatorConfig config;
    config.Mode = ControllerMode::BootLoader;
    config.ModelByte = 0x88;
    config.Echo = echo;
    StartController(config);
    EXPECT_TRUE(Connect());
    EXPECT_TRUE(Engine.MCInBootloaderStatus);
    EXPECT_EQ(Engine.SimpleBusMode, echo);
    // Index 0 must hold the model byte in the echo pass too, so the echoed request may not be left
    // in front of it.
    EXPECT_EQ(Engine.Response[0], 0x88);
    EXPECT_EQ(Engine.Response[1], '.');
    EXPECT_FALSE(Engine.UDPPort.Enabled());
  }
}

TEST_F(DetectionTest, AnApplicationReplyOfTheWrongLengthLeadsToTheBootLoaderProbe) {
  for (const int extra : {-1, 1}) {
    SimulatorConfig config;
    config.Faults = {Fault{CommandKind::Version, 0, FaultAction::WrongLength, extra}};
    StartController(config);
    EXPECT_FALSE(Connect());
    EXPECT_EQ(CountOf(CommandKind::Identify), 1u) << extra;
  }
  // The front-end is not cleared between passes, so one box from each is expected, whereas the
  // Identify count above starts from zero with each new simulator.
  EXPECT_EQ(FrontEnd.BoxEvents(), (std::vector<std::string>{kCannotConnect, kCannotConnect}));
}

TEST_F(DetectionTest, NothingAnswersThenTheUserIsToldAfterAllProbes) {
  LoopbackPeer silent;
  Engine.UDPPort.Port = silent.port();
  const auto start = steady_clock::now();
  EXPECT_FALSE(Connect());
  const double seconds = duration<double>(steady_clock::now() - start).count();
  std::printf("[ detection ] nothing answered: box after %.2f s\n", seconds);
  // The lower bound catches a detection that gives up before its probes have waited for an answer,
  // the upper one a wait that has grown.
  EXPECT_GT(seconds, 5.0);
  EXPECT_LT(seconds, 8.0);
  ASSERT_EQ(FrontEnd.BoxEvents(), std::vector<std::string>{kCannotConnect});
  EXPECT_EQ(FrontEnd.Boxes[0].Status, "") << "the status line is cleared before the box";
  EXPECT_FALSE(Engine.UDPPort.Enabled());
}

TEST_F(DetectionTest, DongleSetUpThenTheBootLoaderAnswers) {
  SimulatorConfig config;
  config.Mode = ControllerMode::BootLoader;
  config.Dongle = true;
  StartController(config);
  FrontEnd.Dongle = [](int) { return true; };
  EXPECT_TRUE(Connect());
  EXPECT_TRUE(Engine.MCInBootloaderStatus);
  EXPECT_EQ(Engine.ReadTimeout, 10000u);
  const auto kinds = Kinds();
  // The iterator arithmetic below needs at least three entries, so a shorter trace must end the
  // test here.
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(std::vector(kinds.end() - 3, kinds.end()),
            (std::vector{CommandKind::Identify, CommandKind::AtSetup, CommandKind::Identify}));
  // Second from the end is the set-up command, between the Identify that got no usable answer and
  // the one that succeeded.
  EXPECT_EQ(Sim->Trace()[kinds.size() - 2].Bytes, "AT+UART_CUR=9600,8,1,0,0\r\n");
  EXPECT_TRUE(FrontEnd.Boxes.empty());
}

TEST_F(DetectionTest, ASilentDongleIsReportedLikeAnyMissingController) {
  SimulatorConfig config;
  config.Mode = ControllerMode::BootLoader;
  config.Dongle = true;
  config.DongleAnswersSetup = false;
  StartController(config);
  FrontEnd.Dongle = [](int) { return true; };
  EXPECT_FALSE(Connect());
  ASSERT_EQ(FrontEnd.BoxEvents(), std::vector<std::string>{kCannotConnect});
  EXPECT_EQ(FrontEnd.Boxes[0].Status, "");
  EXPECT_EQ(FrontEnd.Status, "");
  EXPECT_EQ(Engine.ReadTimeout, 2000u);
  EXPECT_FALSE(Engine.UDPPort.Enabled());
  // Nothing may follow the unanswered set-up: a repeated Identify would be the last entry instead.
  // The read time-out checked above is likewise 2000, not the 10000 seen after a successful
  // set-up.
  EXPECT_EQ(Kinds().back(), CommandKind::AtSetup);
}

TEST_F(DetectionTest, AMalformedBootLoaderReplyFailsAtOnceWithoutTheDongleStep) {
  for (const FaultAction action : {FaultAction::WrongLength, FaultAction::NoTerminator}) {
    SimulatorConfig config;
    config.Mode = ControllerMode::BootLoader;
    config.Faults = {Fault{CommandKind::Identify, 0, action, 0}};
    StartController(config);
    // The box is ticked so that the missing AtSetup is down to the malformed reply and not to an
    // unticked dongle.
    FrontEnd.Dongle = [](int) { return true; };
    EXPECT_FALSE(Connect());
    EXPECT_EQ(CountOf(CommandKind::AtSetup), 0u);
  }
  EXPECT_EQ(FrontEnd.BoxEvents(), (std::vector<std::string>{kCannotConnect, kCannotConnect}));
}

TEST_F(DetectionTest, OneDetectionOnTheWire) {
  StartControllerAsIs({});  // no answer to the wake-up: the second wake-up follows
  ASSERT_TRUE(Connect());
  const auto trace = Sim->Trace();
  // Entry 0 is the first wake-up, 1 to 3 the second, and 4 and 5 the detection probes. The zero
  // byte is built by count because a "\0" literal would convert to an empty string.
  const std::vector<std::string> expected{"UU", std::string(1, '\0'), "U", "U", ".", ":e1\r"};
  ASSERT_EQ(trace.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(trace[i].Bytes, expected[i]) << i;
  // Each gap: the pause, plus the read's time-out where nothing answered.
  struct Gap {
    int Ms;
    int After;  // the datagram it follows
  };
  const Gap gaps[] = {{.Ms = 1100, .After = 0},
                      {.Ms = 200, .After = 1},
                      {.Ms = 200, .After = 2},
                      {.Ms = 1200, .After = 3},
                      {.Ms = 1100, .After = 4}};
  for (const auto& [ms, i] : gaps) {
    const auto gap = duration_cast<milliseconds>(trace[i + 1].Time - trace[i].Time).count();
    std::printf("[ detection ] gap %d -> %d: %lld ms (expected %d)\n", i, i + 1,
                static_cast<long long>(gap), ms);
    // A gap of 1200 ms passes from 1180 up to, but not including, 1450. The small allowance below
    // is needed because the simulator stamps a datagram when its thread gets to it, so a late
    // first stamp shortens the gap.
    EXPECT_GE(gap, ms - 20) << i;
    EXPECT_LT(gap, ms + 250) << i;
  }
  // Each wake-up and the detection itself use a new endpoint.
  EXPECT_NE(trace[0].SenderPort, trace[1].SenderPort);
  EXPECT_NE(trace[3].SenderPort, trace[4].SenderPort);
}

TEST_F(DetectionTest, OnlyAWakeReplyEndingInAFullStopSkipsTheSecondWakeUp) {
  struct Case {
    const char* reply;
    std::size_t wakeBytes;
  };
  // Line noise is no sign of a controller that listens: it gets the second wake-up.
  for (const Case c : {Case{".", 0}, Case{"x.", 0}, Case{"U?x", 3}, Case{".x", 3}}) {
    SCOPED_TRACE(c.reply);
    SimulatorConfig config;
    config.WakeReply = c.reply;
    // StartController would overwrite WakeReply with a full stop, so the case's own reply needs
    // the AsIs variant.
    StartControllerAsIs(config);
    ASSERT_TRUE(Connect());
    EXPECT_EQ(CountOf(CommandKind::WakeUU), 1u);
    // Three is the whole second wake-up, sent as single bytes. ".x" contains a full stop but does
    // not end in one, so it still gets all three, while "x." gets none.
    EXPECT_EQ(CountOf(CommandKind::WakeByte), c.wakeBytes);
  }
}

}  // namespace
