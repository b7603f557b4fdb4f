// The engine driven with no window at all: a front-end that records what the person would have
// been shown, against the controller simulator on loopback.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "simulator/ControllerSimulator.h"
#include "tests/engine/EngineFixture.h"
#include "trace/PortTrace.h"
#include "transport/ComPort.h"
#include "transport/CommandStopped.h"
#include "update/ImageFile.h"
#include "update/UpdateEngine.h"

namespace {

using namespace engine_test;
using namespace std::chrono;
using qnf::CommandOutcome;
using qnf::StatusColor;
using qnf::sim::CommandKind;

TEST_F(EngineTest, TheVersionQueryShowsWhatTheWindowWould) {
  StartController({});
  AskVersion();
  const std::vector<std::string> expected{
      "disable", "colour:face",   "status:", "status:Trying to connect to a motor controller ...",
      "status:", "status:1.3.40", "enable"};
  EXPECT_EQ(FrontEnd.Events, expected);
  EXPECT_EQ(Engine.Outcome, CommandOutcome::VersionShown);
  EXPECT_FALSE(Engine.UDPPort.Enabled());
}

TEST_F(EngineTest, TheDongleTickIsReadAgainBeforeEveryBlock) {
  // A type-6 boot loader: two 512-byte blocks. The box is ticked after the first block went
  // out, so the second crosses the dongle in pieces.
  StartController(Type6BootLoader());
  ImageFiles images;
  const auto image = SparseImage(0x20000, 0x7000, 1024, 0x6FFC, 0x09);
  FrontEnd.FileName = images.Write("six.QNF", image);
  FrontEnd.Dongle = [](int read) { return read >= 2; };

  Update();

  EXPECT_EQ(Engine.Outcome, CommandOutcome::Complete);
  EXPECT_EQ(FrontEnd.DongleReads, 2) << "once per block, nowhere else on this path";
  std::vector<std::size_t> blockDatagrams;
  for (const auto& entry : Sim->Trace()) {
    if (entry.Kind == CommandKind::Block) blockDatagrams.push_back(entry.Bytes.size());
  }
  const std::vector<std::size_t> expected{1024, 128, 128, 128, 128, 128, 128, 128, 128};
  EXPECT_EQ(blockDatagrams, expected);
  const auto flash = Sim->Flash(1);
  EXPECT_TRUE(std::equal(image.begin() + 0x7000, image.end(), flash.begin() + 0x7000));
  ASSERT_GE(FrontEnd.Events.size(), 3u);
  EXPECT_EQ(FrontEnd.Events[FrontEnd.Events.size() - 3], "status:Update Complete. Turn off power.");
  EXPECT_EQ(FrontEnd.Events[FrontEnd.Events.size() - 2], "colour:lime");
  EXPECT_EQ(FrontEnd.Events.back(), "enable");
}

TEST_F(EngineTest, AStopFromAnotherThreadEndsDetectionQuietlyWithTheControlsBack) {
  qnf::sim::SimulatorConfig config;
  config.Faults = {{CommandKind::Version, 0, qnf::sim::FaultAction::NoReply, 0},
                   {CommandKind::Identify, 0, qnf::sim::FaultAction::NoReply, 0}};
  StartController(config);
  std::thread engineThread([this] { AskVersion(); });
  std::this_thread::sleep_for(milliseconds(500));  // into the probes' one-second waits
  const auto asked = steady_clock::now();
  Engine.RequestStop();
  engineThread.join();
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - asked).count(), 200);

  EXPECT_EQ(Engine.Outcome, CommandOutcome::Stopped);
  EXPECT_FALSE(Engine.UDPPort.Enabled());
  EXPECT_EQ(FrontEnd.Events.back(), "enable");
  for (const std::string& event : FrontEnd.Events) {
    EXPECT_FALSE(event.starts_with("box:") || event.starts_with("standard:")) << event;
  }
  // The next command starts afresh once the stop is cleared.
  Sim->Stop();
  StartController({});
  Engine.ClearStop();
  AskVersion();
  EXPECT_EQ(Engine.Outcome, CommandOutcome::VersionShown);
}

TEST_F(EngineTest, AStopBeforeTheFirstEntryCommandEndsTheUpdateThereAndLeavesNothingMarked) {
  StartController(Type8BootLoader());
  ImageFiles images;
  FrontEnd.FileName = images.Write("fw.QNF", Type8Image());
  // After detection, before flash programming: a close of the window, or Ctrl-C.
  FrontEnd.OnDisable = [this] {
    EXPECT_EQ(Engine.RequestStopUnlessCritical(), qnf::TUpdateEngine::Stretch::Interruptible);
  };

  Update();

  EXPECT_EQ(Engine.Outcome, CommandOutcome::Stopped);
  for (const auto& entry : Sim->Trace()) {
    EXPECT_NE(entry.Kind, CommandKind::Entry) << "no boot loader is entered after a stop";
  }
  EXPECT_EQ(FrontEnd.Events.back(), "enable");
  EXPECT_EQ(Engine.CurrentStretch(), qnf::TUpdateEngine::Stretch::Interruptible);
  Engine.ClearStop();
  EXPECT_EQ(Engine.RequestStopUnlessCritical(), qnf::TUpdateEngine::Stretch::Interruptible)
      << "a later stop is taken";
}

// Once programming has ended, its report wins over a stop: a close or Ctrl-C in the moment
// between the last datagram and the box must not hide that the controller needs a power cycle.
TEST_F(EngineTest, AStopAfterAFailedProgrammingStillGetsTheFailureReported) {
  using Stretch = qnf::TUpdateEngine::Stretch;
  struct Case {
    const char* name;
    std::function<void(qnf::TUpdateEngine&)> stop;
  };
  const Case cases[] = {
      {"a close or Ctrl-C, refused while the outcome is owed",
       [](qnf::TUpdateEngine& engine) {
         EXPECT_EQ(engine.RequestStopUnlessCritical(), Stretch::Reporting);
       }},
      {"the program ending from outside", [](qnf::TUpdateEngine& engine) { engine.RequestStop(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qnf::sim::SimulatorConfig config = Type8BootLoader();
    config.Faults = {{CommandKind::Block, 2, qnf::sim::FaultAction::WrongChecksum, 0}};
    StartController(config);
    ImageFiles images;
    FrontEnd.Events.clear();
    FrontEnd.FileName = images.Write("fw.QNF", Type8Image());
    FrontEnd.OnColour = [&](StatusColor colour) {
      if (colour == StatusColor::Red) c.stop(Engine);
    };

    Update();

    EXPECT_EQ(Engine.Outcome, CommandOutcome::UpdateFailed);
    const std::vector<std::string> last(FrontEnd.Events.end() - 5, FrontEnd.Events.end());
    const std::vector<std::string> expected{
        "colour:red", "box:Firmware update failed. Cycle power to motor controller and try again!",
        "colour:face", "status:", "enable"};
    EXPECT_EQ(last, expected);
    EXPECT_EQ(Engine.CurrentStretch(), Stretch::Interruptible) << "the next command may be stopped";
    FrontEnd.OnColour = nullptr;
    Engine.ClearStop();
    Sim->Stop();
  }
}

TEST_F(EngineTest, APauseEndsAtOnceOnAStop) {
  struct Case {
    const char* name;
    std::optional<milliseconds> stopAfter;  // none: asked for before the pause
  };
  const Case cases[] = {{"a stop already pending", std::nullopt},
                        {"a stop 50 ms into the pause", milliseconds(50)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine.ClearStop();
    std::thread stopper;
    // Timed from the stop itself, which a loaded machine may hold back past its 50 ms.
    std::atomic<steady_clock::time_point> stopped{steady_clock::now()};
    if (c.stopAfter) {
      stopper = std::thread([this, &c, &stopped] {
        std::this_thread::sleep_for(*c.stopAfter);
        stopped = steady_clock::now();
        Engine.RequestStop();
      });
    } else {
      Engine.RequestStop();
    }
    EXPECT_THROW(Engine.Delay(seconds(5)), ECommandStopped);
    const auto ended = steady_clock::now();
    if (stopper.joinable()) stopper.join();
    EXPECT_LT(ended - stopped.load(), seconds(1)) << "well before the pause's 5 s";
  }
}

// However programming fails, the boot loader gets its moment before the link goes: the pause,
// then the close, are the last lines of the traffic.
TEST_F(EngineTest, EveryFailureOfProgrammingPausesBeforeThePortCloses) {
  struct Case {
    const char* name;
    qnf::sim::SimulatorConfig controller;
    std::vector<std::uint8_t> image;
    std::function<bool(int)> dongle;
    CommandOutcome outcome;
  };
  auto withFault = [](qnf::sim::SimulatorConfig config, CommandKind kind, int occurrence,
                      qnf::sim::FaultAction action) {
    config.Faults = {{kind, occurrence, action, 0}};
    return config;
  };
  const qnf::sim::SimulatorConfig type6 = Type6BootLoader();
  const auto never = [](int) { return false; };
  const Case cases[] = {
      {.name = "a block refused, then the abort",
       .controller = withFault(Type8BootLoader(), CommandKind::Block, 2,
                               qnf::sim::FaultAction::WrongChecksum),
       .image = Type8Image(),
       .dongle = never,
       .outcome = CommandOutcome::UpdateFailed},
      {.name = "no reply to the select",
       .controller =
           withFault(Type8BootLoader(), CommandKind::Select, 0, qnf::sim::FaultAction::NoReply),
       .image = Type8Image(),
       .dongle = never,
       .outcome = CommandOutcome::UpdateFailed},
      // The dongle's tick is read before each type-6 block, with the port open.
      {.name = "an exception",
       .controller = type6,
       .image = SparseImage(0x20000, 0x7000, 512, 0x6FFC, 0x09),
       .dongle = [](int) -> bool { throw std::runtime_error("the front-end failed"); },
       .outcome = CommandOutcome::SystemError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartController(c.controller);
    ImageFiles images;
    FrontEnd.FileName = images.Write("fw.QNF", c.image);
    FrontEnd.Dongle = c.dongle;
    std::ostringstream out;
    TPortTrace trace(out);
    Engine.TraceInto(&trace);

    Update();
    Engine.TraceInto(nullptr);
    trace.Finish();

    EXPECT_EQ(Engine.Outcome, c.outcome);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // What follows is the report: status texts, colours and boxes, nothing more on the wire.
    const auto close = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
      return line.ends_with(" ms  close");
    });
    ASSERT_NE(close, lines.rend()) << out.str();
    ASSERT_NE(std::next(close), lines.rend());
    EXPECT_TRUE(std::next(close)->ends_with(" ms  pause 100 ms")) << out.str();
    for (auto after = lines.rbegin(); after != close; ++after) {
      EXPECT_EQ(after->find(" ms  sent "), std::string::npos) << *after;
      EXPECT_EQ(after->find(" ms  open "), std::string::npos) << *after;
    }
    EXPECT_FALSE(Engine.UDPPort.Enabled());
    Sim->Stop();
  }
}

// An unreadable image is reported in the system's own words, once.
TEST(ImageFileErrors, CarryTheSystemsReasonOnce) {
  ImageFile file;
  // Regular to the file layer, but nothing is mapped at address 0 to read.
  ASSERT_TRUE(file.Open("/proc/self/mem"));
  std::array<std::uint8_t, 16> into{};
  try {
    file.ReadFromStart(into);
    FAIL() << "the read succeeded";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::io_error);
    EXPECT_EQ(error.what(), error.code().message());
  }
}

}  // namespace

namespace {

// An image's identity is read as the update reads the image: without waiting, from a regular
// file only, and never from one far larger than any image.
TEST(ImageFileSha256, IsTheWholeFilesDigestOrNoneForWhatIsNoImage) {
  ImageFiles files;
  const std::string image = files.Write("fw.QNF", qnf::controllers::Type8Image());
  const std::string largest = files.Write("largest.QNF", {});
  std::filesystem::resize_file(largest, ImageFile::kLargestHashed);
  const std::string larger = files.Write("larger.QNF", {});
  std::filesystem::resize_file(larger, ImageFile::kLargestHashed + 1);
  const std::string fifo = files.PathOf("fifo.QNF");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {image, "57569ef534f152351077cbedf5cee6652719926959d2ef104f745e7d0e082d9e"},
      {largest, "080acf35a507ac9849cfcba47dc2ad83e01b75663a516279c8b9d243b719643e"},
      {larger, std::nullopt},
      {fifo, std::nullopt},  // nothing writes to it: an open that waited would never return
      {files.Folder(), std::nullopt},
      {files.PathOf("missing.QNF"), std::nullopt},
  };
  for (const auto& [path, digest] : cases) EXPECT_EQ(ImageFile::Sha256Of(path), digest) << path;
  EXPECT_EQ(files.OpenInFolder(), 0);
}

}  // namespace
