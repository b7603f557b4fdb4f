/*
 * Drives the engine's ProgramFirmware directly, without an image file, and looks at how one block
 * of hex characters reaches a simulated controller. ProgramOneBlock fills the engine's buffer and
 * state, attaches a trace to the port and runs the programming; Blocks then lists the block
 * datagrams the simulator received, and SentAt finds in the port's trace when they left. The tests
 * judge sizes, order and gaps from those two records, so ProgramOneBlock has to come first, and
 * Sim->Stop before the next case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/ControllerFixture.h"
#include "support/TraceLines.h"
#include "transport/PortTrace.h"

namespace {

using qnf::sim::CommandKind;

// Programs one block straight through ProgramFirmware, to look at how a block crosses the dongle.
class DongleProgrammingTest : public ControllerFixture {
 protected:
  // A failed assertion in ProgramOneBlock returns early and leaves the port pointing at WireTrace,
  // which dies with this fixture; the pointer is cleared here so that the port cannot write to a
  // destroyed trace.
  void TearDown() override {
    UDPPort.Trace = nullptr;
    ControllerFixture::TearDown();
  }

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
    // The pattern steps by 31 modulo 256 (7, 38, 69 and so on), so neighbouring bytes differ and a
    // lost or shifted byte shows. In the sizes used the last byte is not 0xFF, for example 0xE8 at
    // offset 1023.
    for (std::size_t i = 0; i < blockSize; ++i) {
      Engine().DataBuffer[kStart + i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    Engine().MCUCount = 1;
    Engine().LoaderType = loaderType;
    Engine().FlashLength = kFlash;
    Engine().StartAddress = kStart;
    UDPPort.Host = "127.0.0.1";
    Wire.str({});
    WireTrace = std::make_unique<TPortTrace>(Wire);
    UDPPort.Trace = WireTrace.get();
    ASSERT_TRUE(Engine().ProgramFirmware());
    UDPPort.Trace = nullptr;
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

  // When each of `entries` left the tool, in ms, from the tool's own trace: it is what the
  // controller's socket saw, whereas the simulator stamps a datagram when its thread gets to it,
  // which under load can be several milliseconds later and varies from one datagram to the next.
  std::vector<double> SentAt(const std::vector<qnf::sim::TraceEntry>& entries) const {
    std::vector<double> times;
    std::istringstream lines(Wire.str());
    auto entry = entries.begin();
    // Both lists are in sending order, so one pass is enough. The pattern repeats after 256 bytes,
    // that is four pieces of 64, so equal pieces occur and are told apart by their order alone. An
    // entry without a line leaves the result short, which the callers' size checks catch.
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
  std::unique_ptr<TPortTrace> WireTrace;
};

TEST_F(DongleProgrammingTest, LargeBlocksCrossTheDongleIn128CharacterPieces) {
  struct Case {
    std::uint8_t loaderType;
    std::size_t blockSize;
    std::size_t pieces;
    bool selectRetried;  // the link's dongle ignores the select until its serial line is set up
  };
  // Two hex characters per byte give 1024 * 2 / 128 = 16 pieces and 512 * 2 / 128 = 8. In the
  // first case the box is ticked with no dongle simulated: the cutting follows the tick, not the
  // link.
  for (const Case c : {Case{5, 1024, 16, false}, Case{6, 512, 8, true}}) {
    SCOPED_TRACE(int(c.loaderType));
    ProgramOneBlock(c.loaderType, c.blockSize, c.selectRetried, true);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), c.pieces);
    const auto sentAt = SentAt(blocks);
    ASSERT_EQ(sentAt.size(), blocks.size());
    std::string joined;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].Bytes.size(), 128u) << i;
      joined += blocks[i].Bytes;
      if (i == 0) continue;
      const double gap = sentAt[i] - sentAt[i - 1];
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
    // The pause after a large block shows as the time from the block to the finishing command: 195
    // to 345 ms for types 5 and 6, under 150 ms for type 8.
    const auto sentAt = SentAt({blocks[0], trace.back()});
    ASSERT_EQ(sentAt.size(), 2u);
    const double gap = sentAt[1] - sentAt[0];
    EXPECT_GE(gap, c.minGapToFinish);
    EXPECT_LT(gap, c.minGapToFinish + 150);
    Sim->Stop();
  }
}

}  // namespace
