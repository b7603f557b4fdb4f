// The boot loader as the tool programs it: checksums and replies of every dialect, the flash
// they leave behind, entry into the boot loader, and injected checksum errors.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "simulator/ControllerSimulator.h"
#include "tests/simulator/UdpPeer.h"

namespace qnf::sim::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A block of `size` zero bytes with a few bytes set.
Bytes BlockOf(std::size_t size, std::vector<std::pair<std::size_t, std::uint8_t>> set = {}) {
  Bytes block(size, 0x00);
  for (auto [index, value] : set) block[index] = value;
  return block;
}

// Two little-endian words that XOR to 0x12345678, one at each end of the block.
Bytes WordsXoringTo12345678(std::size_t size) {
  // The first word reads as 0x10305070 and the last as 0x02040608, so the top bytes give 0x10 ^
  // 0x02 = 0x12 and the lowest 0x70 ^ 0x08 = 0x78. `size` must be a multiple of 4 and at least 8,
  // or the two would not be separate whole words.
  return BlockOf(size, {{0, 0x70},
                        {1, 0x50},
                        {2, 0x30},
                        {3, 0x10},
                        {size - 4, 0x08},
                        {size - 3, 0x06},
                        {size - 2, 0x04},
                        {size - 1, 0x02}});
}

Bytes Alternating(std::size_t size, std::uint8_t even, std::uint8_t odd) {
  Bytes block(size);
  for (std::size_t i = 0; i < size; ++i) block[i] = i % 2 == 0 ? even : odd;
  return block;
}

// Starts in boot loader mode, so a test can send "P1." without the entry command and the sync
// before it.
SimulatorConfig BootLoaderConfig(std::uint8_t loaderType, std::uint32_t startOffset) {
  SimulatorConfig config;
  config.Mode = ControllerMode::BootLoader;
  config.LoaderType = loaderType;
  config.StartOffset = startOffset;
  config.FlashSize = 0x10000;
  return config;
}

Bytes FlashRange(const ControllerSimulator& simulator, int mcu, std::size_t from,
                 std::size_t length) {
  // Begin and end must be iterators of one and the same vector, so the flash is held in a local
  // instead of being fetched twice. The range is not checked: `from + length` must not exceed the
  // flash size.
  const Bytes flash = simulator.Flash(mcu);
  return Bytes(flash.begin() + static_cast<std::ptrdiff_t>(from),
               flash.begin() + static_cast<std::ptrdiff_t>(from + length));
}

// `Reply` includes the closing dot. The test also reads the byte before and the byte after the
// block, so `Offset` must be above zero and the block must end short of the flash size.
struct BlockCase {
  const char* Name;
  std::uint8_t LoaderType;
  std::uint32_t Offset;
  Bytes Block;
  std::string Reply;
};

// gtest names a failing case by this rather than by its bytes.
void PrintTo(const BlockCase& c, std::ostream* out) {
  *out << c.Name;
}

class BlockChecksum : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockChecksum, RepliesWithChecksumDigitsAndWritesTheBlock) {
  const BlockCase& c = GetParam();
  ControllerSimulator simulator(BootLoaderConfig(c.LoaderType, c.Offset));
  UdpPeer peer(simulator.Start());
  ASSERT_TRUE(peer.Exchange("P1.").has_value());

  EXPECT_EQ(peer.Exchange(NibbleText(c.Block)), c.Reply);

  EXPECT_EQ(FlashRange(simulator, 1, c.Offset, c.Block.size()), c.Block);
  // Unwritten flash reads 0xFF. Both neighbours must still do so, which catches a write that
  // starts a byte early or runs a byte long, unless the stray byte is itself 0xFF.
  EXPECT_EQ(simulator.Flash(1)[c.Offset - 1], 0xFF);
  EXPECT_EQ(simulator.Flash(1)[c.Offset + c.Block.size()], 0xFF);
  EXPECT_EQ(simulator.Mcu(1).BlocksAccepted, 1u);
}

// Type 1 keeps 8 bits of the sum: 8 * 0xFF + 8 * 0x3F = 0x9F0 leaves 0xF0, sent as "?0" because
// '?' is '0' + 15. Types 2 and 3 combine even and odd offsets apart and send the odd result first:
// 0xA0 with 0x0B is 0xAB, 0xC0 with 0x0D is 0xCD, together ":;<=". Types 5, 6 and 8 work on 32-bit
// words.
INSTANTIATE_TEST_SUITE_P(
    EveryDialect, BlockChecksum,
    ::testing::Values(
        BlockCase{.Name = "Type1Zeros",
                  .LoaderType = 1,
                  .Offset = 0x200,
                  .Block = BlockOf(16),
                  .Reply = "00."},
        // What the tool sends for sixteen 0xFF: the odd ones already replaced by 0x3F.
        BlockCase{.Name = "Type1SumWrapsTo8Bits",
                  .LoaderType = 1,
                  .Offset = 0x200,
                  .Block = Alternating(16, 0xFF, 0x3F),
                  .Reply = "?0."},
        BlockCase{.Name = "Type2OddOffsetIsHighByte",
                  .LoaderType = 2,
                  .Offset = 0x600,
                  .Block = BlockOf(64, {{0, 0x12}, {1, 0x34}}),
                  .Reply = "3412."},
        BlockCase{.Name = "Type3DigitsAreNibbleCharacters",
                  .LoaderType = 3,
                  .Offset = 0x600,
                  .Block = BlockOf(64, {{0, 0xC0}, {1, 0xA0}, {62, 0x0D}, {63, 0x0B}}),
                  .Reply = ":;<=."},
        BlockCase{.Name = "Type5LeastSignificantByteFirst",
                  .LoaderType = 5,
                  .Offset = 0x1400,
                  .Block = WordsXoringTo12345678(1024),
                  .Reply = "78563412."},
        BlockCase{.Name = "Type6LeastSignificantByteFirst",
                  .LoaderType = 6,
                  .Offset = 0x7000,
                  .Block = WordsXoringTo12345678(512),
                  .Reply = "78563412."},
        BlockCase{.Name = "Type8LeastSignificantByteFirst",
                  .LoaderType = 8,
                  .Offset = 0xC00,
                  .Block = WordsXoringTo12345678(64),
                  .Reply = "78563412."}),
    [](const auto& info) { return std::string(info.param.Name); });

// Two MCUs, each entered, selected and programmed in turn as the tool does it.
TEST(BootLoader, EachMcuKeepsItsOwnFlashAndBlocksFollowOneAnother) {
  SimulatorConfig config;
  config.McuCount = 2;
  config.LoaderType = 1;
  config.StartOffset = 0x200;
  config.FlashSize = 0x1000;
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());
  const Bytes first(16, 0x01);
  Bytes second(16);
  // The values 0x10 to 0x1F all differ, so the flash comparison below notices two swapped bytes,
  // which the sum alone would not.
  for (std::size_t i = 0; i < 16; ++i) second[i] = static_cast<std::uint8_t>(0x10 + i);
  const Bytes other(16, 0x22);

  EXPECT_TRUE(peer.Exchange(":Q1ENTR\r").has_value());
  EXPECT_TRUE(peer.Exchange(":Q2ENTR\r").has_value());
  EXPECT_TRUE(peer.Exchange("UUUUU....").has_value());

  ASSERT_TRUE(peer.Exchange("P1.").has_value());
  EXPECT_EQ(peer.Exchange(NibbleText(first)), "10.");
  // Summed afresh: 0x178, not 0x188 carried over from the first block.
  EXPECT_EQ(peer.Exchange(NibbleText(second)), "78.");
  EXPECT_TRUE(peer.Exchange("X").has_value());

  ASSERT_TRUE(peer.Exchange("P2.").has_value());
  EXPECT_EQ(peer.Exchange(NibbleText(other)), "20.");
  EXPECT_TRUE(peer.Exchange("X").has_value());

  // A block carries no address. The first one after the select lands on the start offset, the next
  // right behind it at 0x200 + 16 = 0x210, and the second MCU starts from 0x200 again.
  EXPECT_EQ(FlashRange(simulator, 1, 0x200, 16), first);
  EXPECT_EQ(FlashRange(simulator, 1, 0x210, 16), second);
  EXPECT_EQ(FlashRange(simulator, 1, 0x220, 16), Bytes(16, 0xFF));
  EXPECT_EQ(FlashRange(simulator, 2, 0x200, 16), other);
  EXPECT_EQ(FlashRange(simulator, 2, 0x210, 16), Bytes(16, 0xFF));
  EXPECT_EQ(simulator.Mcu(1).BlocksAccepted, 2u);
  EXPECT_EQ(simulator.Mcu(2).BlocksAccepted, 1u);
  EXPECT_EQ(simulator.Mcu(1).Finishes, 1u);
}

// The guard is matched whole: the refused commands have a wrong last character, one character too
// few, one too many, and an MCU number beyond the two configured. A refusal is silent, so the mode
// is checked as well.
TEST(BootLoader, OnlyTheRightEntryGuardHandsAnMcuToItsBootLoader) {
  SimulatorConfig config;
  config.McuCount = 2;
  config.ModelByte = 0x88;
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());

  for (const char* refused : {":Q1ENTX\r", ":Q1ENT\r", ":Q1ENTRY\r", ":Q3ENTR\r"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(peer.Exchange(refused, kSilence), std::nullopt);
    EXPECT_EQ(simulator.Mcu(1).Mode, ControllerMode::Application);
  }
  EXPECT_EQ(peer.Exchange("I1.", kSilence), std::nullopt);
  // A version reply shows that the controller is still listening in application mode, so the
  // silence before it was not a dead simulator.
  EXPECT_EQ(peer.Exchange(":e1\r"), config.VersionReply);

  EXPECT_TRUE(peer.Exchange(":Q1ENTR\r").has_value());
  EXPECT_EQ(peer.Exchange("I1."), std::string("\x88."));
  EXPECT_EQ(peer.Exchange(":e1\r", kSilence), std::nullopt);
  EXPECT_TRUE(peer.Exchange("UUUUU....").has_value());
  EXPECT_TRUE(peer.Exchange("P1.").has_value());
  // The second MCU was never told to enter.
  EXPECT_EQ(peer.Exchange("P2.", kSilence), std::nullopt);
  EXPECT_EQ(simulator.Mcu(2).Mode, ControllerMode::Application);
}

TEST(BootLoader, AConfiguredEntryGuardReplacesTheDefaultOne) {
  SimulatorConfig config;
  config.EntryGuard = "Q7#z";
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());

  EXPECT_EQ(peer.Exchange(":Q1ENTR\r", kSilence), std::nullopt);
  EXPECT_EQ(simulator.Mcu(1).Mode, ControllerMode::Application);
  EXPECT_TRUE(peer.Exchange(":Q1Q7#z\r").has_value());
  EXPECT_EQ(simulator.Mcu(1).Mode, ControllerMode::BootLoader);

  // Three characters are refused by the constructor already. The braces below matter:
  // `ControllerSimulator(config);` as a statement would declare a new variable named config
  // instead of building from this one.
  config.EntryGuard = "Q7#";
  EXPECT_THROW(ControllerSimulator{config}, std::invalid_argument);
}

TEST(BootLoader, InjectedChecksumErrorReportsAnotherValueForThatBlockOnly) {
  SimulatorConfig config = BootLoaderConfig(2, 0x600);
  // The 2 picks the second block command. All three sends carry the same block, so their true
  // checksum is the same and only the fault can make the second reply differ.
  config.Faults.push_back({CommandKind::Block, 2, FaultAction::WrongChecksum, 0});
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());
  ASSERT_TRUE(peer.Exchange("P1.").has_value());
  const std::string block = NibbleText(BlockOf(64, {{0, 0x12}, {1, 0x34}}));

  EXPECT_EQ(peer.Exchange(block), "3412.");
  const std::optional<std::string> wrong = peer.Exchange(block);
  ASSERT_TRUE(wrong.has_value());
  EXPECT_EQ(wrong->size(), 5u);
  EXPECT_EQ(wrong->back(), '.');
  EXPECT_NE(*wrong, "3412.");
  EXPECT_EQ(peer.Exchange(block), "3412.");
  EXPECT_EQ(simulator.Mcu(1).ChecksumFaults, 1u);
}

struct PieceCase {
  const char* Name;
  std::uint8_t LoaderType;
  std::size_t BlockSize;
  bool Echo;
};

void PrintTo(const PieceCase& c, std::ostream* out) {
  *out << c.Name;
}

class DonglePieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(DonglePieces, AreJoinedIntoOneBlockAnsweredOnceAfterTheLastPiece) {
  const PieceCase& c = GetParam();
  SimulatorConfig config = BootLoaderConfig(c.LoaderType, 0x2000);
  config.Dongle = true;
  config.Echo = c.Echo;
  ControllerSimulator simulator(config);
  UdpPeer peer(simulator.Start());
  // Behind a dongle the controller does not hear "P1." until the serial line is set up, so this
  // comes first.
  ASSERT_TRUE(peer.Exchange("AT+UART_CUR=9600,8,1,0,0\r\n").has_value());
  ASSERT_TRUE(peer.Exchange("P1.").has_value());
  const Bytes block = WordsXoringTo12345678(c.BlockSize);
  const std::string command = NibbleText(block);

  // Plain sends, without waiting, because a piece draws no answer of its own. 1024 bytes give 2048
  // characters in 16 pieces, 512 bytes give 1024 characters in 8.
  for (std::size_t at = 0; at < command.size(); at += 128) peer.Send(command.substr(at, 128));

  // Datagrams on loopback keep their order: had any piece drawn an answer, it would come first.
  EXPECT_EQ(peer.Receive(), (c.Echo ? command : "") + "78563412.");
  EXPECT_EQ(peer.Receive(kSilence), std::nullopt);
  EXPECT_EQ(FlashRange(simulator, 1, 0x2000, c.BlockSize), block);
  // Every piece counts as a block command, although together they make a single block.
  EXPECT_EQ(simulator.Counts().Of(CommandKind::Block), command.size() / 128);
}

INSTANTIATE_TEST_SUITE_P(
    Types5And6, DonglePieces,
    ::testing::Values(PieceCase{.Name = "Type5", .LoaderType = 5, .BlockSize = 1024, .Echo = false},
                      PieceCase{
                          .Name = "Type6Echoed", .LoaderType = 6, .BlockSize = 512, .Echo = true}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qnf::sim::test
