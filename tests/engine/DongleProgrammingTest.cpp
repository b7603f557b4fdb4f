// How a block crosses the dongle: programmed straight through ProgramFirmware, one block, timed
// from the tool's own trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/EngineFixture.h"
#include "tests/support/TraceLines.h"
#include "trace/PortTrace.h"

namespace {

using namespace engine_test;
using qnf::sim::CommandKind;

// Programs a single block through ProgramFirmware without detection or an image file, then checks
// how it was split and paced. ProgramOneBlock sets by hand the engine fields the step needs, runs
// it with a port trace attached and compares the simulated flash with the buffer. Blocks then
// picks the block datagrams out of the simulator's trace, and SentAt finds their sending times in
// the engine's own trace. Both read what the last ProgramOneBlock left behind, so they must be
// called after it and before the next one.
class DongleProgrammingTest : public EngineTest {
 protected:
  // The dongle on the link and the tick in the front-end are separate arguments, so a test can
  // tick the box with no dongle present. The result is void because the ASSERT macros return from
  // the function.
  void ProgramOneBlock(std::uint8_t loaderType, std::size_t blockSize, bool dongleOnLink,
                       bool ticked) {
    qnf::sim::SimulatorConfig config;
    config.LoaderType = loaderType;
    config.StartOffset = kStart;
    config.FlashSize = kFlash;
    config.Dongle = dongleOnLink;
    StartController(config);
    FrontEnd.Dongle = [ticked](int) { return ticked; };

    std::fill(Engine.DataBuffer.begin(), Engine.DataBuffer.end(), 0xFF);
    for (std::size_t i = 0; i < blockSize; ++i) {
      // Gives 7, 38, 69 and so on, repeating only after 256 bytes, so neighbouring 64-byte
      // stretches differ and a swapped or repeated piece shows up in the flash comparison.
      Engine.DataBuffer[kStart + i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    Engine.MCUCount = 1;
    Engine.LoaderType = loaderType;
    Engine.FlashLength = kFlash;
    Engine.StartAddress = kStart;
    // Connect, which would aim the engine at an address, is not called here, and StartController
    // sets only the port.
    Engine.UDPPort.Host = "127.0.0.1";
    // Drops the text of an earlier pass; otherwise SentAt could match a datagram from the previous
    // case.
    Wire.str({});
    WireTrace = std::make_unique<TPortTrace>(Wire);
    Engine.TraceInto(WireTrace.get());
    ASSERT_TRUE(Engine.ProgramFirmware());
    Engine.TraceInto(nullptr);
    ASSERT_FALSE(Engine.UDPPort.Enabled());

    const auto flash = Sim->Flash(1);
    EXPECT_TRUE(std::equal(flash.begin() + kStart, flash.begin() + kStart + blockSize,
                           Engine.DataBuffer.begin() + kStart));
    // The byte just past the block, at 0x1800 for 1024 bytes, must still read as erased.
    EXPECT_EQ(flash[kStart + blockSize], 0xFF);
  }

  std::vector<qnf::sim::TraceEntry> Blocks() const {
    std::vector<qnf::sim::TraceEntry> blocks;
    for (const auto& entry : Sim->Trace()) {
      if (entry.Kind == CommandKind::Block) blocks.push_back(entry);
    }
    return blocks;
  }

  // When each of `entries` left the tool, in ms, from the tool's own trace: it is what the
  // controller's socket saw, whereas the simulator stamps a datagram when its thread gets to it,
  // which under load can be several milliseconds later and varies from one datagram to the next.
  std::vector<double> SentAt(const std::vector<qnf::sim::TraceEntry>& entries) const {
    // One forward walk over the lines, moving to the next entry only on a match, so entries must
    // be given in sending order. Two entries with equal bytes take successive lines. An entry that
    // is not found leaves the result short, which is why callers compare sizes before indexing.
    std::vector<double> times;
    std::istringstream lines(Wire.str());
    auto entry = entries.begin();
    for (std::string line; entry != entries.end() && std::getline(lines, line);) {
      const auto datagram = ParseDatagramLine(line);
      if (datagram && datagram->Direction == "sent" && datagram->Bytes == entry->Bytes) {
        times.push_back(datagram->Ms);
        ++entry;
      }
    }
    return times;
  }

  static constexpr std::size_t kStart = 0x1400;
  static constexpr std::size_t kFlash = 0x10000;
  std::ostringstream Wire;
  // Declared after Wire, so it is destroyed before the stream it writes to.
  std::unique_ptr<TPortTrace> WireTrace;
};

TEST_F(DongleProgrammingTest, LargeBlocksCrossTheDongleIn128CharacterPieces) {
  struct Case {
    std::uint8_t LoaderType;
    std::size_t BlockSize;
    std::size_t Pieces;
    bool SelectRetried;  // the link's dongle ignores the select until its serial line is set up
  };
  // Each data byte travels as two characters: 1024 bytes make 2048 characters, or 16 pieces of
  // 128, and 512 bytes make 8.
  const Case cases[] = {
      {.LoaderType = 5, .BlockSize = 1024, .Pieces = 16, .SelectRetried = false},
      {.LoaderType = 6, .BlockSize = 512, .Pieces = 8, .SelectRetried = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.LoaderType));
    // SelectRetried doubles as the dongle on the link, while the tick is set in both cases. Type 5
    // therefore has no dongle present and is still cut into pieces: the tick decides.
    ProgramOneBlock(c.LoaderType, c.BlockSize, c.SelectRetried, true);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), c.Pieces);
    const auto sentAt = SentAt(blocks);
    ASSERT_EQ(sentAt.size(), blocks.size());
    std::string joined;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].Bytes.size(), 128u) << i;
      joined += blocks[i].Bytes;
      if (i == 0) continue;
      const double gap = sentAt[i] - sentAt[i - 1];
      // The 195 ms floor applies between neighbouring pieces; the first has no predecessor and is
      // skipped above.
      EXPECT_GE(gap, 195) << "piece " << i;
      EXPECT_LT(gap, 400) << "piece " << i;
    }
    EXPECT_EQ(joined.size(), 2 * c.BlockSize);
    std::vector<CommandKind> selection;
    for (const auto& entry : Sim->Trace()) {
      if (entry.Kind == CommandKind::Select || entry.Kind == CommandKind::AtSetup) {
        selection.push_back(entry.Kind);
      }
    }
    const auto expected = c.SelectRetried ? std::vector{CommandKind::Select, CommandKind::AtSetup,
                                                        CommandKind::Select}
                                          : std::vector{CommandKind::Select};
    EXPECT_EQ(selection, expected);
  }
}

TEST_F(DongleProgrammingTest, WithoutTheDongleBlocksGoWholeAndOnlyLargeOnesPause) {
  struct Case {
    std::uint8_t LoaderType;
    std::size_t BlockSize;
    bool Ticked;
    long MinGapToFinish;  // ms
  };
  const Case cases[] = {
      {.LoaderType = 5, .BlockSize = 1024, .Ticked = false, .MinGapToFinish = 195},
      {.LoaderType = 6, .BlockSize = 512, .Ticked = false, .MinGapToFinish = 195},
      // Type 8 through the dongle still goes whole: its 128 characters fit the dongle's buffer.
      {.LoaderType = 8, .BlockSize = 64, .Ticked = true, .MinGapToFinish = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.LoaderType));
    ProgramOneBlock(c.LoaderType, c.BlockSize, false, c.Ticked);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].Bytes.size(), 2 * c.BlockSize);
    const auto trace = Sim->Trace();
    // Finish has to be the last datagram, since the gap below is measured from the block to the
    // trace's final entry.
    ASSERT_EQ(trace.back().Kind, CommandKind::Finish);
    const auto sentAt = SentAt({blocks[0], trace.back()});
    ASSERT_EQ(sentAt.size(), 2u);
    const double gap = sentAt[1] - sentAt[0];
    EXPECT_GE(gap, c.MinGapToFinish);
    // Large blocks must be followed by Finish within 195 to 345 ms, and the type 8 block within
    // 150 ms, which rules out the long pause there.
    EXPECT_LT(gap, c.MinGapToFinish + 150);
  }
}

}  // namespace
