#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "support/ControllerFixture.h"

namespace {

using namespace std::chrono;
using qnf::sim::CommandKind;

// Programs one block straight through ProgramFirmware, to look at how a block crosses the dongle.
class DongleProgrammingTest : public ControllerFixture {
 protected:
  void ProgramOneBlock(std::uint8_t loaderType, std::size_t blockSize, bool dongleOnLink,
                       bool ticked) {
    auto config = QuickController();
    config.LoaderType = loaderType;
    config.StartOffset = kStart;
    config.FlashSize = kFlash;
    config.Dongle = dongleOnLink;
    StartController(config);
    Window->cbUsingVeldrisWiFiDongle->setChecked(ticked);

    std::fill(Engine().DataBuffer.begin(), Engine().DataBuffer.end(), 0xFF);
    for (std::size_t i = 0; i < blockSize; ++i) {
      Engine().DataBuffer[kStart + i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    Engine().MCUCount = 1;
    Engine().LoaderType = loaderType;
    Engine().FlashLength = kFlash;
    Engine().StartAddress = kStart;
    UDPPort.Host = "127.0.0.1";
    ASSERT_TRUE(Engine().ProgramFirmware());
    ASSERT_FALSE(UDPPort.Enabled());

    const auto flash = Sim->Flash(1);
    EXPECT_TRUE(std::equal(flash.begin() + kStart, flash.begin() + kStart + blockSize,
                           Engine().DataBuffer.begin() + kStart));
    EXPECT_EQ(flash[kStart + blockSize], 0xFF);
  }

  std::vector<qnf::sim::TraceEntry> Blocks() const {
    std::vector<qnf::sim::TraceEntry> blocks;
    for (const auto& entry : Sim->Trace()) {
      if (entry.Kind == CommandKind::Block) blocks.push_back(entry);
    }
    return blocks;
  }

  static constexpr std::size_t kStart = 0x1400;
  static constexpr std::size_t kFlash = 0x10000;
};

TEST_F(DongleProgrammingTest, LargeBlocksCrossTheDongleIn128CharacterPieces) {
  struct Case {
    std::uint8_t loaderType;
    std::size_t blockSize;
    std::size_t pieces;
    bool selectRetried;  // the link's dongle ignores the select until its serial line is set up
  };
  for (const Case c : {Case{5, 1024, 16, false}, Case{6, 512, 8, true}}) {
    SCOPED_TRACE(int(c.loaderType));
    ProgramOneBlock(c.loaderType, c.blockSize, c.selectRetried, true);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), c.pieces);
    std::string joined;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].Bytes.size(), 128u) << i;
      joined += blocks[i].Bytes;
      if (i == 0) continue;
      const auto gap = duration_cast<milliseconds>(blocks[i].Time - blocks[i - 1].Time).count();
      EXPECT_GE(gap, 195) << "piece " << i;
      EXPECT_LT(gap, 400) << "piece " << i;
    }
    EXPECT_EQ(joined.size(), 2 * c.blockSize);
    std::vector<CommandKind> selection;
    for (const auto& entry : Sim->Trace()) {
      if (entry.Kind == CommandKind::Select || entry.Kind == CommandKind::AtSetup) {
        selection.push_back(entry.Kind);
      }
    }
    const auto expected = c.selectRetried ? std::vector{CommandKind::Select, CommandKind::AtSetup,
                                                        CommandKind::Select}
                                          : std::vector{CommandKind::Select};
    EXPECT_EQ(selection, expected);
    Sim->Stop();
  }
}

TEST_F(DongleProgrammingTest, WithoutTheDongleBlocksGoWholeAndOnlyLargeOnesPause) {
  struct Case {
    std::uint8_t loaderType;
    std::size_t blockSize;
    bool ticked;
    long minGapToFinish;
  };
  // Type 8 through the dongle still goes whole: its 128 characters fit the dongle's buffer.
  for (const Case c : {Case{5, 1024, false, 195}, Case{6, 512, false, 195}, Case{8, 64, true, 0}}) {
    SCOPED_TRACE(int(c.loaderType));
    ProgramOneBlock(c.loaderType, c.blockSize, false, c.ticked);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].Bytes.size(), 2 * c.blockSize);
    const auto trace = Sim->Trace();
    ASSERT_EQ(trace.back().Kind, CommandKind::Finish);
    const auto gap = duration_cast<milliseconds>(trace.back().Time - blocks[0].Time).count();
    EXPECT_GE(gap, c.minGapToFinish);
    EXPECT_LT(gap, c.minGapToFinish + 150);
    Sim->Stop();
  }
}

}  // namespace
