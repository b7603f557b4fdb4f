// A trace replayed: the tool run against the simulator with a trace, then against a replay of that
// trace with a second one, must send and receive the same datagrams and end the same way; a tool
// that sends something else is caught at the datagram that differs, with the trace's line.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "simulator/RecordedTrace.h"
#include "simulator/TraceReplay.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/TraceLines.h"
#include "trace/PortTrace.h"

namespace {

using namespace engine_test;
using namespace std::chrono;
using qnf::CommandOutcome;
using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;
using qnf::sim::FaultAction;
using qnf::sim::SimulatorConfig;

// Longer than any case's command, the dongle's ten-second wait for a select included.
constexpr milliseconds kReplayBound{60000};

SimulatorConfig Type8With(std::vector<qnf::sim::Fault> faults) {
  SimulatorConfig config = Type8BootLoader();
  config.Faults = std::move(faults);
  return config;
}

SimulatorConfig EchoingType8WithoutBlockReplies() {
  SimulatorConfig config = Type8With({{CommandKind::Block, 1, FaultAction::NoReply, 0}});
  config.Echo = true;
  return config;
}

SimulatorConfig Type8BehindDongle(bool answersSetUp, ControllerMode mode) {
  SimulatorConfig config = Type8BootLoader();
  config.Mode = mode;
  config.VersionReply = qnf::sim::VersionReplyFor("01030B");
  config.Dongle = true;
  config.DongleAnswersSetup = answersSetUp;
  return config;
}

// A type-5 boot loader from 0x1400, programmed a block of 1024 bytes without the update's checks:
// an update of a type-5 image programs up to its model byte near the end of its 64 KiB, some
// sixty blocks of sixteen pieces each through the dongle.
constexpr std::size_t kType5Start = 0x1400;
constexpr std::size_t kType5Flash = 0x10000;
constexpr std::size_t kType5Block = 1024;

struct RoundTrip {
  const char* Name;
  SimulatorConfig Controller;
  std::vector<std::uint8_t> Image = Type8Image();
  bool Dongle = false;  // the dongle's box ticked
  CommandOutcome Outcome;
  bool OneType5Block = false;  // programs one type-5 block, else runs the whole update
};

void PrintTo(const RoundTrip& c, std::ostream* out) {
  *out << c.Name;
}

const RoundTrip kRoundTrips[] = {
    {.Name = "checksum failure at block 3",
     .Controller = Type8With({{CommandKind::Block, 3, FaultAction::WrongChecksum, 1}}),
     .Outcome = CommandOutcome::UpdateFailed},
    {.Name = "no reply to block 2",
     .Controller = Type8With({{CommandKind::Block, 2, FaultAction::NoReply, 0}}),
     .Outcome = CommandOutcome::UpdateFailed},
    {.Name = "only the echo of block 1",
     .Controller = EchoingType8WithoutBlockReplies(),
     .Outcome = CommandOutcome::UpdateFailed},
    {.Name = "late but valid replies",
     .Controller = Type8With({{CommandKind::Identify, 1, FaultAction::Delay, 700},
                              {CommandKind::Block, 2, FaultAction::Delay, 1500}}),
     .Outcome = CommandOutcome::Complete},
    // It comes during the pause after the select, and the tool clears it away before block 1.
    {.Name = "an unasked datagram dropped before the first block",
     .Controller = Type8With({{CommandKind::Select, 1, FaultAction::ExtraDatagram, 100}}),
     .Outcome = CommandOutcome::Complete},
    {.Name = "the dongle silent",
     .Controller = Type8BehindDongle(false, ControllerMode::BootLoader),
     .Dongle = true,
     .Outcome = CommandOutcome::CannotConnect},
    {.Name = "the dongle reset, the select unheard until its set-up",
     .Controller = Type8BehindDongle(true, ControllerMode::Application),
     .Dongle = true,
     .Outcome = CommandOutcome::Complete},
    {.Name = "two MCUs",
     .Controller = TwoMcuApplication(),
     .Image = TwoMcuImage(),
     .Outcome = CommandOutcome::Complete},
    {.Name = "type 5 through the dongle, in pieces",
     .Controller = BootLoader(0x07, 5, kType5Start, kType5Flash),
     .Dongle = true,
     .Outcome = CommandOutcome::Complete,
     .OneType5Block = true},
};

// Every datagram of a trace, in order: its direction and its bytes.
std::vector<std::pair<std::string, std::string>> Datagrams(const std::string& trace) {
  std::vector<std::pair<std::string, std::string>> datagrams;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (auto datagram = ParseDatagramLine(line)) {
      datagrams.emplace_back(datagram->Direction, std::move(datagram->Bytes));
    }
  }
  return datagrams;
}

// The number of the trace's line that holds `text`, from 1.
std::size_t LineHolding(const std::string& trace, std::string_view text) {
  std::istringstream lines(trace);
  std::size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (line.find(text) != std::string::npos) return number;
  }
  return 0;
}

class TraceReplayTest : public EngineTest {
 protected:
  // Runs the update with a trace of its own, header and outcome included, and returns the trace.
  std::string TracedUpdate(const std::string& image, bool dongle,
                           std::size_t headBytes = TPortTrace::kDefaultHeadBytes,
                           std::size_t tailBytes = TPortTrace::kDefaultTailBytes) {
    FrontEnd.FileName = image;
    return Traced([this] { Update(); }, dongle, headBytes, tailBytes);
  }

  // Programs one block of type 5 with a trace of its own.
  std::string TracedType5Block(bool dongle) {
    std::fill(Engine.DataBuffer.begin(), Engine.DataBuffer.end(), 0xFF);
    for (std::size_t i = 0; i < kType5Block; ++i) {
      Engine.DataBuffer[kType5Start + i] = static_cast<std::uint8_t>(i * 29 + 3);
    }
    Engine.MCUCount = 1;
    Engine.LoaderType = 5;
    Engine.FlashLength = kType5Flash;
    Engine.StartAddress = kType5Start;
    Engine.UDPPort.Host = "127.0.0.1";
    return Traced(
        [this] {
          Engine.Outcome =
              Engine.ProgramFirmware() ? CommandOutcome::Complete : CommandOutcome::UpdateFailed;
        },
        dongle);
  }

  std::string Traced(const std::function<void()>& command, bool dongle,
                     std::size_t headBytes = TPortTrace::kDefaultHeadBytes,
                     std::size_t tailBytes = TPortTrace::kDefaultTailBytes) {
    ClearShown();
    FrontEnd.Dongle = [dongle](int) { return dongle; };
    std::ostringstream out;
    {
      TPortTrace trace(out, headBytes, tailBytes);
      trace.Begin({.Command = "update image.QNF",
                   .Image = "image.QNF",
                   .ImageSize = std::nullopt,
                   .ImageSha256 = std::nullopt,
                   .Address = "127.0.0.1",
                   .Dongle = dongle,
                   .EntryGuard = Engine.EntryGuard});
      Engine.TraceInto(&trace);
      command();
      Engine.TraceInto(nullptr);
      trace.End(
          {.Name = qnf::OutcomeName(Engine.Outcome), .LastStatus = FrontEnd.Status, .LastBox = ""});
    }
    return out.str();
  }

  // A replay of `trace`, started, the engine pointed at it.
  qnf::sim::TraceReplay& Replay(const std::string& trace) {
    // The replay ends soon after the tool's last datagram: the tests wait for nothing longer.
    Replaying.emplace(
        qnf::sim::ReadRecordedTrace(trace),
        qnf::sim::ReplayConfig{.Port = 0, .Quiet = milliseconds(300), .OnLine = nullptr});
    Engine.UDPPort.Port = Replaying->Start();
    return *Replaying;
  }

  void TearDown() override {
    if (Replaying) Replaying->Stop();
    EngineTest::TearDown();
  }

  std::optional<qnf::sim::TraceReplay> Replaying;
};

class ReplayRoundTrip : public ::testing::WithParamInterface<RoundTrip>, public TraceReplayTest {};

TEST_P(ReplayRoundTrip, TheReplayDrawsTheSameDatagramsAndTheSameEnd) {
  const RoundTrip& c = GetParam();
  StartController(c.Controller);
  ImageFiles images;
  const std::string image = images.Write("image.QNF", c.Image);

  const auto traced = [&] {
    return c.OneType5Block ? TracedType5Block(c.Dongle) : TracedUpdate(image, c.Dongle);
  };
  const std::string recorded = traced();
  ASSERT_EQ(Engine.Outcome, c.Outcome) << recorded;
  const std::vector<std::string> shown = FrontEnd.Events;
  const std::vector<RecordingFrontEnd::Box> boxes = FrontEnd.Boxes;
  Sim->Stop();

  qnf::sim::TraceReplay& replay = Replay(recorded);
  const std::string replayed = traced();
  ASSERT_TRUE(replay.WaitForEnd(kReplayBound));
  const qnf::sim::ReplayResult result = replay.Result();

  EXPECT_EQ(result.Ending, qnf::sim::ReplayEnding::PlayedOut) << result.Report;
  EXPECT_EQ(result.Matched, result.Recorded);
  EXPECT_EQ(Datagrams(replayed), Datagrams(recorded)) << "recorded:\n"
                                                      << recorded << "replayed:\n"
                                                      << replayed;
  EXPECT_EQ(Engine.Outcome, c.Outcome);
  const std::string outcome = "  outcome " + std::string(qnf::OutcomeName(c.Outcome)) + "\n";
  EXPECT_NE(recorded.find(outcome), std::string::npos);
  EXPECT_NE(replayed.find(outcome), std::string::npos);
  // What the person saw, the box's details included, is the same too.
  EXPECT_EQ(FrontEnd.Events, shown);
  ASSERT_EQ(FrontEnd.Boxes.size(), boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(FrontEnd.Boxes[i].Details, boxes[i].Details);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplayRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return TestNameOf(info.param.Name); });

// An image one byte different from the recorded one: caught at the first block that differs,
// with the trace's line, and nothing answered from there on.
TEST_F(TraceReplayTest, AnImageOneByteDifferentIsCaughtAtItsFirstDifferingBlock) {
  StartController(Type8BootLoader());
  ImageFiles images;
  std::vector<std::uint8_t> bytes = Type8Image();
  const std::string recorded = TracedUpdate(images.Write("image.QNF", bytes), false);
  ASSERT_EQ(Engine.Outcome, CommandOutcome::Complete) << recorded;
  Sim->Stop();

  // A byte of the third 64-byte block.
  bytes[kType8Start + 2 * 64 + 10] ^= 0x01;
  qnf::sim::TraceReplay& replay = Replay(recorded);
  TracedUpdate(images.Write("other.QNF", bytes), false);
  ASSERT_TRUE(replay.WaitForEnd(kReplayBound));
  const qnf::sim::ReplayResult result = replay.Result();

  EXPECT_EQ(result.Ending, qnf::sim::ReplayEnding::Diverged);
  const std::size_t line = LineHolding(recorded, "block 3 of 4, MCU 1");
  ASSERT_GT(line, 0u);
  EXPECT_NE(result.Report.find("at line " + std::to_string(line) + " (block 3 of 4, MCU 1)"),
            std::string::npos)
      << result.Report;
  EXPECT_NE(result.Report.find("first difference at byte"), std::string::npos) << result.Report;
  // The blocks before it went as recorded; from it on the replay stayed silent.
  std::size_t sentBefore = 0;
  for (const auto& [direction, ignored] :
       Datagrams(recorded.substr(0, recorded.rfind('\n', recorded.find("block 3 of 4"))))) {
    sentBefore += direction == "sent";
  }
  EXPECT_EQ(result.Matched, sentBefore);
  EXPECT_EQ(Engine.Outcome, CommandOutcome::UpdateFailed);
}

// A trace cut to keep it bounded replays up to the cut and says so.
TEST_F(TraceReplayTest, ACutTraceReplaysUpToTheCut) {
  StartController(Type8BootLoader());
  ImageFiles images;
  const std::string image = images.Write("image.QNF", Type8Image());
  const std::string recorded = TracedUpdate(image, false, 2500, 1000);
  ASSERT_EQ(Engine.Outcome, CommandOutcome::Complete);
  const std::size_t cut = LineHolding(recorded, "lines left out to keep the trace bounded");
  ASSERT_GT(cut, 0u) << recorded;
  Sim->Stop();

  qnf::sim::TraceReplay& replay = Replay(recorded);
  TracedUpdate(image, false);
  ASSERT_TRUE(replay.WaitForEnd(kReplayBound));
  const qnf::sim::ReplayResult result = replay.Result();

  EXPECT_EQ(result.Ending, qnf::sim::ReplayEnding::ReachedLimit) << result.Report;
  EXPECT_NE(result.Report.find("cut at line " + std::to_string(cut)), std::string::npos)
      << result.Report;
  EXPECT_EQ(result.Matched, result.Recorded);
}

}  // namespace
