/*
 * Checks how blocks of a firmware image become commands and checksums for each boot-loader
 * dialect, how the loader's replies are read back, and how the programmed range and its progress
 * are computed. Expected values are written by hand or recomputed by small helpers, so a mistake
 * in the dialect table cannot confirm itself. The round trip joins the parts: a random image goes
 * through BuildBlock, the command is decoded, its checksum is computed again, and a made-up reply
 * goes through CheckBlockReply. BuildBlock can change the image it is given, so tests that care
 * keep a copy or compare the image afterwards.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "update/BlockEncoding.h"

namespace qnf {
namespace {

using Image = std::vector<std::uint8_t>;

// One byte for each character and no terminator, so the size of the result is the reply's length.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// The block sizes of each boot-loader dialect, written out apart from the code's table.
std::int32_t ExpectedBlockSize(int loaderType) {
  switch (loaderType) {
    case 1:
      return 16;
    case 2:
    case 3:
    case 8:
      return 64;
    case 5:
      return 1024;
    case 6:
      return 512;
  }
  // A table row with a mistyped dialect fails its test here instead of running with a wrong block
  // size.
  throw std::logic_error("no such dialect");
}

// Positions in bytes are offsets in the whole image, not in the block, because parity and word
// boundaries are counted from the image's start. A row sets imageSize only when its checksum reads
// past the block's end.
struct BlockCase {
  const char* name;
  int loaderType;
  std::int32_t offset;
  std::vector<std::pair<int, std::uint8_t>> bytes;  // everything else in the image is 0x00
  std::string commandStart;                         // the rest of the command is '0'
  std::uint32_t checksum;
  std::size_t imageSize = 0;  // 0: the image ends with the block
};

// Each byte becomes two characters, '0' plus the high nibble and '0' plus the low one, so 0xA5 is
// ":5". Type 1 sends 0xFF at an odd offset as 0x3F and adds the bytes modulo 256: 0xFF + 0x3F =
// 0x13E leaves 0x3E. In type 2 an even offset feeds the low half of the checksum and an odd one
// the high half, so 0x12 0x34 from 0x601 gives 0x1234, and from 0x600 gives 0x3412.
TEST(BuildBlockTest, EncodesNibbleCharactersAndChecksumsByImageOffset) {
  std::vector<std::pair<int, std::uint8_t>> sixteenFF;
  for (int o = 0x200; o < 0x210; ++o) sixteenFF.emplace_back(o, 0xFF);
  // Two little-endian words, 0x0F0F0F0F and 0x1D3B5977, whose XOR is 0x12345678. Four different
  // bytes in the result make a swapped byte order visible.
  const std::vector<std::pair<int, std::uint8_t>> wordsTo12345678 = {
      {0x400, 0x0F}, {0x401, 0x0F}, {0x402, 0x0F}, {0x403, 0x0F},
      {0x404, 0x77}, {0x405, 0x59}, {0x406, 0x3B}, {0x407, 0x1D}};

  // clang-format off
  const std::vector<BlockCase> cases = {
      {.name = "type 1, sixteen 0x00",                .loaderType = 1, .offset = 0,
       .bytes = {},
       .commandStart = "",                                 .checksum = 0x00},
      {.name = "type 1, 0xFF at 0x200 and 0x201",     .loaderType = 1, .offset = 0x200,
       .bytes = {{0x200, 0xFF}, {0x201, 0xFF}},
       .commandStart = "??3?",                             .checksum = 0x3E},
      {.name = "type 1, sixteen 0xFF",                .loaderType = 1, .offset = 0x200,
       .bytes = sixteenFF,
       .commandStart = "??3???3???3???3???3???3???3???3?", .checksum = 0xF0},
      {.name = "type 1, 0x3F at an odd offset",       .loaderType = 1, .offset = 0x200,
       .bytes = {{0x201, 0x3F}},
       .commandStart = "003?",                             .checksum = 0x3F},
      {.name = "type 1, nibbles are not hexadecimal", .loaderType = 1, .offset = 0,
       .bytes = {{0, 0xA5}, {1, 0xBC}},
       .commandStart = ":5;<",                             .checksum = 0x61},
      // Parity is the image offset's: the block's first byte is at an odd offset.
      {.name = "type 1, odd block start",             .loaderType = 1, .offset = 0x201,
       .bytes = {{0x201, 0xFF}, {0x202, 0xFF}},
       .commandStart = "3???",                             .checksum = 0x3E},
      {.name = "type 2, 0x12 0x34",                   .loaderType = 2, .offset = 0x600,
       .bytes = {{0x600, 0x12}, {0x601, 0x34}},
       .commandStart = "1234",                             .checksum = 0x3412},
      {.name = "type 3, 0x12 0x34",                   .loaderType = 3, .offset = 0x600,
       .bytes = {{0x600, 0x12}, {0x601, 0x34}},
       .commandStart = "1234",                             .checksum = 0x3412},
      {.name = "type 2, little-endian words XORed",   .loaderType = 2, .offset = 0x600,
       .bytes = {{0x600, 0xCD}, {0x601, 0xAB}, {0x602, 0x01}, {0x603, 0x02}},
       .commandStart = "<=:;0102",                         .checksum = 0xA9CC},
      {.name = "type 2, odd block start",             .loaderType = 2, .offset = 0x601,
       .bytes = {{0x601, 0x12}, {0x602, 0x34}},
       .commandStart = "1234",                             .checksum = 0x1234},
      {.name = "type 5, words XOR to 0x12345678",     .loaderType = 5, .offset = 0x400,
       .bytes = wordsTo12345678,
       .commandStart = "0?0?0?0?77593;1=",                 .checksum = 0x12345678},
      {.name = "type 6, words XOR to 0x12345678",     .loaderType = 6, .offset = 0x400,
       .bytes = wordsTo12345678,
       .commandStart = "0?0?0?0?77593;1=",                 .checksum = 0x12345678},
      {.name = "type 8, words XOR to 0x12345678",     .loaderType = 8, .offset = 0x400,
       .bytes = wordsTo12345678,
       .commandStart = "0?0?0?0?77593;1=",                 .checksum = 0x12345678},
      // Only words at offsets that are multiples of 4 count, the last one running past the block.
      {.name = "type 8, block at offset 2",           .loaderType = 8, .offset = 2,
       .bytes = {{2, 0x01}, {66, 0xAA}},
       .commandStart = "01",                               .checksum = 0x00AA0000, .imageSize = 68},
  };
  // clang-format on

  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t blockSize = ExpectedBlockSize(c.loaderType);
    // By default no byte follows the block, so these rows also show that a block ending exactly at
    // the image's end is accepted.
    Image image(c.imageSize != 0 ? c.imageSize : static_cast<std::size_t>(c.offset + blockSize));
    for (const auto& [at, value] : c.bytes) image[static_cast<std::size_t>(at)] = value;

    // The text must be replaced, not appended to: the comparison below fails if any of it
    // survives.
    std::string command = "left over from the previous block";
    const std::uint32_t checksum =
        BuildBlock(static_cast<std::uint8_t>(c.loaderType), image, c.offset, command);

    std::string expected = c.commandStart;
    // Two characters for each byte of the block, so 32 for type 1 and 2048 for type 5. The bytes
    // that a row leaves out are 0x00 and encode as "00".
    expected.resize(2 * static_cast<std::size_t>(blockSize), '0');
    EXPECT_EQ(command, expected);
    EXPECT_EQ(checksum, c.checksum);
  }
}

TEST(BuildBlockTest, TypeOneKeepsItsReplacementsInTheImage) {
  Image image(0x210, 0xFF);
  std::string first;
  const std::uint32_t checksum = BuildBlock(1, image, 0x200, first);

  // The replacement is written back to the image, and only at odd offsets; the 0xFF bytes at even
  // offsets stay.
  for (std::size_t o = 0x200; o < 0x210; ++o) {
    EXPECT_EQ(image[o], o % 2 == 1 ? 0x3F : 0xFF) << "offset 0x" << std::hex << o;
  }
  // 0x1FF is odd and holds 0xFF, so it would turn into 0x3F if the replacement began one byte too
  // early.
  EXPECT_EQ(image[0x1FF], 0xFF) << "a byte outside the block was changed";

  // The next MCU of the run is sent the same block with the same checksum.
  std::string second;
  // The second pass reads 0x3F where the first read 0xFF. That value is not replaced again, so
  // both the text and the sum come out the same.
  EXPECT_EQ(BuildBlock(1, image, 0x200, second), checksum);
  EXPECT_EQ(second, first);
}

TEST(BuildBlockTest, RefusesBlocksOutsideTheImageWithoutTouchingIt) {
  // With 16-byte blocks, 24 is the last offset that fits in 40 bytes, and 25 is one too far.
  // INT32_MAX covers an offset to which the block size cannot be added in 32 bits.
  Image image(40, 0xFF);
  std::string command;
  EXPECT_THROW(BuildBlock(1, image, -1, command), std::invalid_argument);
  EXPECT_THROW(BuildBlock(1, image, 25, command), std::invalid_argument);
  EXPECT_THROW(BuildBlock(1, image, INT32_MAX, command), std::invalid_argument);
  // The image is all 0xFF, so a type 1 replacement made before the range check would show here.
  // This comparison has to come before the valid call below, which does change the image.
  EXPECT_EQ(image, Image(40, 0xFF));
  EXPECT_NO_THROW(BuildBlock(1, image, 24, command));

  // Type 8 at offset 2 sums the word at 64..67, beyond the block's last byte at 65.
  Image shortOfTheLastWord(66);
  // The block itself, bytes 2 to 65, fits in the 66 bytes; only the checksum's last word does not,
  // and that is enough to refuse it.
  EXPECT_THROW(BuildBlock(8, shortOfTheLastWord, 2, command), std::invalid_argument);
}

TEST(DialectTest, UnknownLoaderTypesAreRefused) {
  // Large enough for the biggest block, 1024 bytes, so the exception comes from the loader type
  // and not from the range.
  Image image(4096);
  std::string command;
  const auto reply = Bytes("00.");
  // The gaps between the known types, and the values below and above them. The lookup answers with
  // a null pointer, while the functions that need a dialect throw.
  for (const int type : {0, 4, 7, 9, 255}) {
    SCOPED_TRACE(type);
    const auto loaderType = static_cast<std::uint8_t>(type);
    EXPECT_EQ(FindDialect(loaderType), nullptr);
    EXPECT_THROW(BlockSize(loaderType), std::invalid_argument);
    EXPECT_THROW(BuildBlock(loaderType, image, 0, command), std::invalid_argument);
    EXPECT_THROW(CheckBlockReply(loaderType, 3, reply), std::invalid_argument);
  }
}

struct ReplyCase {
  int loaderType;
  std::string_view reply;
  std::optional<std::int32_t> length;  // empty: the reply's own length
  // Empty when the reply is rejected: a malformed reply is an ordinary result, not an exception.
  std::optional<std::uint32_t> reported;
};

// A reply is hexadecimal-like digits and a closing '.', three, five or nine bytes long by checksum
// width. Two and four digits are read from the highest down, so "3412." is 0x3412. Eight digits
// carry the lowest byte first, each byte with its high nibble first, so "78563412." is the bytes
// 78 56 34 12 and the value 0x12345678.
TEST(CheckBlockReplyTest, ReadsWellFormedRepliesAndRejectsTheRest) {
  // clang-format off
  const std::vector<ReplyCase> cases = {
      {.loaderType = 1, .reply = "00.",       .length = {},        .reported = 0x00},
      {.loaderType = 1, .reply = "?0.",       .length = {},        .reported = 0xF0},
      // only the low four bits of a character count
      {.loaderType = 1, .reply = "A0.",       .length = {},        .reported = 0x10},
      {.loaderType = 2, .reply = "3412.",     .length = {},        .reported = 0x3412},
      {.loaderType = 3, .reply = ":;<=.",     .length = {},        .reported = 0xABCD},
      {.loaderType = 5, .reply = "78563412.", .length = {},        .reported = 0x12345678},
      {.loaderType = 6, .reply = "78563412.", .length = {},        .reported = 0x12345678},
      {.loaderType = 8, .reply = "78563412.", .length = {},        .reported = 0x12345678},
      {.loaderType = 8, .reply = "?>=<;:98.", .length = {},        .reported = 0x98BADCFE},
      // Wrong last byte.
      {.loaderType = 1, .reply = "00x",       .length = {},        .reported = std::nullopt},
      {.loaderType = 2, .reply = "3412,",     .length = {},        .reported = std::nullopt},
      {.loaderType = 8, .reply = "785634120", .length = {},        .reported = std::nullopt},
      // Well-formed replies of another dialect.
      {.loaderType = 1, .reply = "3412.",     .length = {},        .reported = std::nullopt},
      {.loaderType = 2, .reply = "00.",       .length = {},        .reported = std::nullopt},
      {.loaderType = 3, .reply = "78563412.", .length = {},        .reported = std::nullopt},
      {.loaderType = 5, .reply = "3412.",     .length = {},        .reported = std::nullopt},
      {.loaderType = 8, .reply = "00.",       .length = {},        .reported = std::nullopt},
      // The length decides, not the bytes behind it.
      {.loaderType = 1, .reply = "00.",       .length = 2,         .reported = std::nullopt},
      {.loaderType = 1, .reply = "00..",      .length = {},        .reported = std::nullopt},
      {.loaderType = 1, .reply = "",          .length = 0,         .reported = std::nullopt},
      {.loaderType = 1, .reply = "",          .length = -1,        .reported = std::nullopt},
      {.loaderType = 2, .reply = "",          .length = -5,        .reported = std::nullopt},
      {.loaderType = 8, .reply = "",          .length = INT32_MIN, .reported = std::nullopt},
  };
  // clang-format on
  for (const ReplyCase& c : cases) {
    // -999 appears only in this message and marks a row that uses the reply's own length.
    SCOPED_TRACE(::testing::Message() << "type " << c.loaderType << " reply \"" << c.reply
                                      << "\" length " << c.length.value_or(-999));
    const auto bytes = Bytes(c.reply);
    // The length is passed apart from the bytes, so a row can claim fewer than there are, or a
    // negative number. Both must give an empty result without an exception.
    const std::int32_t length = c.length.value_or(static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(CheckBlockReply(static_cast<std::uint8_t>(c.loaderType), length, bytes), c.reported);
  }
}

// Claiming more bytes than were handed over throws, unlike a malformed reply. Both lengths here
// are the right ones for their dialect, 3 and 9, so it is the shortage of bytes that is refused.
TEST(CheckBlockReplyTest, RefusesALengthBeyondTheBytesGiven) {
  EXPECT_THROW(CheckBlockReply(1, 3, Bytes("0.")), std::invalid_argument);
  EXPECT_THROW(CheckBlockReply(8, 9, Bytes("7856.")), std::invalid_argument);
}

// Each boot-loader dialect: its block size, checksum width and reply, written out apart from the
// code's table.
struct ExpectedDialect {
  int loaderType;
  std::int32_t blockSize;
  int checksumBits;
  // Two digits for each checksum byte and the closing '.': 3 for 8 bits, 5 for 16 and 9 for 32.
  std::int32_t replyLength;
  // This flag and the next are only compared with the dialect's entry; nothing in these tests
  // sends a block.
  bool piecesByDongle;
  bool pauseAfterBlock;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExpectedDialect. Without it a failure would print the struct as raw bytes.
void PrintTo(const ExpectedDialect& d, std::ostream* os) {
  *os << "type " << d.loaderType;
}

class DialectRoundTrip : public ::testing::TestWithParam<ExpectedDialect> {};

// Reads the command back one nibble character at a time.
std::optional<Image> DecodeNibbles(const std::string& command) {
  if (command.size() % 2 != 0) return std::nullopt;
  Image bytes;
  for (std::size_t i = 0; i < command.size(); i += 2) {
    const auto high = static_cast<unsigned char>(command[i]);
    const auto low = static_cast<unsigned char>(command[i + 1]);
    // The sixteen characters from '0' (0x30) to '?' (0x3F) stand for 0 to 15. Ordinary hexadecimal
    // letters lie outside that range, so a command written with 'A' to 'F' is refused here.
    if (high < '0' || high > '?' || low < '0' || low > '?') return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>((high - '0') << 4 | (low - '0')));
  }
  return bytes;
}

// The checksum of a block that starts on its own size, from the bytes that were sent.
std::uint32_t ChecksumOfBlock(int bits, const Image& block) {
  // Words are taken from the block's first byte, which agrees with counting from the image's start
  // only while the block's offset is a multiple of its size. The caller keeps to such offsets.
  std::uint32_t sum = 0;
  if (bits == 8) {
    for (const std::uint8_t byte : block) sum = (sum + byte) % 256;
  } else if (bits == 16) {
    for (std::size_t i = 0; i < block.size(); i += 2) sum ^= block[i] | block[i + 1] << 8;
  } else {
    for (std::size_t i = 0; i < block.size(); i += 4) {
      // The top byte is made unsigned before the shift, since a value such as 0x80 moved up by 24
      // bits does not fit in a signed int.
      sum ^= block[i] | block[i + 1] << 8 | block[i + 2] << 16 | std::uint32_t{block[i + 3]} << 24;
    }
  }
  return sum;
}

// The boot loader's answer: digits whose high bits vary, since only the low four count.
std::vector<std::uint8_t> ReplyFor(int bits, std::uint32_t checksum, std::mt19937& random) {
  std::vector<unsigned> nibbles;
  if (bits == 8) nibbles = {checksum >> 4 & 0xF, checksum & 0xF};
  if (bits == 16)
    nibbles = {checksum >> 12 & 0xF, checksum >> 8 & 0xF, checksum >> 4 & 0xF, checksum & 0xF};
  if (bits == 32) {
    // Lowest byte first, and its high nibble before its low one: 0x12345678 is sent as 7 8 5 6 3 4
    // 1 2.
    for (unsigned byte = 0; byte < 4; ++byte) {
      nibbles.push_back(checksum >> (8 * byte + 4) & 0xF);
      nibbles.push_back(checksum >> (8 * byte) & 0xF);
    }
  }
  // All three have their low four bits clear, so OR leaves the nibble intact: 5 goes out as 0x35,
  // 0x45 or 0x65, and each must be read as 5.
  const unsigned highBits[] = {0x30, 0x40, 0x60};
  std::vector<std::uint8_t> reply;
  for (const unsigned nibble : nibbles) {
    reply.push_back(static_cast<std::uint8_t>(highBits[random() % 3] | nibble));
  }
  reply.push_back('.');
  return reply;
}

// Runs once for each dialect. It compares the table's entry first, then takes six neighbouring
// blocks of one image through command, checksum and reply.
TEST_P(DialectRoundTrip, CommandChecksumAndReplyAgree) {
  const ExpectedDialect& expected = GetParam();
  const auto loaderType = static_cast<std::uint8_t>(expected.loaderType);

  const LoaderDialect* dialect = FindDialect(loaderType);
  // An assertion and not an expectation, because the lines below dereference the pointer.
  ASSERT_NE(dialect, nullptr);
  EXPECT_EQ(dialect->BlockSize, expected.blockSize);
  EXPECT_EQ(BlockSize(loaderType), expected.blockSize);
  EXPECT_EQ(dialect->ChecksumBits, expected.checksumBits);
  EXPECT_EQ(dialect->ReplyLength, expected.replyLength);
  EXPECT_EQ(dialect->SentInPiecesByDongle, expected.piecesByDongle);
  EXPECT_EQ(dialect->PauseAfterBlock, expected.pauseAfterBlock);

  // The seed is fixed for each dialect, so a failure comes back with the same bytes on the next
  // run.
  std::mt19937 random(0x5EED + static_cast<unsigned>(expected.loaderType));
  constexpr int kBlocks = 6;
  Image image(static_cast<std::size_t>(kBlocks * expected.blockSize));
  for (std::uint8_t& byte : image) {
    // About a quarter of the bytes are forced to 0xFF. Plain random bytes would have that value
    // only once in 256, and type 1's replacement would rarely be tried.
    byte = random() % 4 == 0 ? 0xFF : static_cast<std::uint8_t>(random());
  }
  // Taken before any block is built, since BuildBlock writes type 1's replacements into the image.
  const Image original = image;

  for (int block = 0; block < kBlocks; ++block) {
    SCOPED_TRACE(::testing::Message() << "block " << block);
    const std::int32_t offset = block * expected.blockSize;
    std::string command;
    const std::uint32_t checksum = BuildBlock(loaderType, image, offset, command);

    const std::optional<Image> sent = DecodeNibbles(command);
    // Stops the test before the empty optional is dereferenced in the checks that follow.
    ASSERT_TRUE(sent.has_value()) << "not nibble characters";
    ASSERT_EQ(sent->size(), static_cast<std::size_t>(expected.blockSize));
    for (std::size_t i = 0; i < sent->size(); ++i) {
      const std::size_t o = static_cast<std::size_t>(offset) + i;
      // Parity is the image offset's, and only an original 0xFF is replaced; in the other dialects
      // every byte must arrive unchanged.
      const bool replaced = expected.loaderType == 1 && o % 2 == 1 && original[o] == 0xFF;
      ASSERT_EQ((*sent)[i], replaced ? 0x3F : original[o]) << "offset " << o;
      ASSERT_EQ(image[o], (*sent)[i]) << "the image does not hold what was sent, offset " << o;
    }

    // Computed from the bytes as sent, after any replacement, because those are the bytes the
    // checksum has to cover.
    EXPECT_EQ(checksum, ChecksumOfBlock(expected.checksumBits, *sent));
    const auto reply = ReplyFor(expected.checksumBits, checksum, random);
    ASSERT_EQ(static_cast<std::int32_t>(reply.size()), expected.replyLength);
    // The reply's varied high bits must not matter: reading it gives back exactly the checksum
    // that BuildBlock returned.
    EXPECT_EQ(CheckBlockReply(loaderType, expected.replyLength, reply), checksum);
  }
}

// The values follow the order of the struct's fields. Both flags are set for types 5 and 6 alone;
// type 8 shares their 32-bit checksum and reply length but neither flag.
INSTANTIATE_TEST_SUITE_P(EveryDialect, DialectRoundTrip,
                         ::testing::Values(ExpectedDialect{1, 16, 8, 3, false, false},
                                           ExpectedDialect{2, 64, 16, 5, false, false},
                                           ExpectedDialect{3, 64, 16, 5, false, false},
                                           ExpectedDialect{5, 1024, 32, 9, true, true},
                                           ExpectedDialect{6, 512, 32, 9, true, true},
                                           ExpectedDialect{8, 64, 32, 9, false, false}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, and must
                           // differ within the suite, so the loader type serves as the name.
                           return "Type" + std::to_string(info.param.loaderType);
                         });

struct EndCase {
  const char* name;
  std::vector<std::pair<int, std::uint8_t>> bytes;  // everything else is 0xFF
  // The offset just past the last block to program, or 0 when nothing counts as programmed.
  std::int32_t end;
};

// The end is one past the last byte that is not 0xFF, rounded up to a whole block: a byte at 20
// gives 21 and so 32, while one at 31 gives exactly 32. The flash area's last four bytes, 60 to 63
// here, are not looked at, nor is anything beyond the area. Byte 59 is therefore the last that can
// extend the range, to 60 and then 64.
TEST(ProgrammedEndTest, TrimsTrailingErasedBytesAndRoundsUpToABlock) {
  // A flash area of 64 bytes in blocks of 16 inside an image of 80.
  constexpr std::int32_t kFlashLength = 64;
  const std::vector<EndCase> cases = {
      {"all erased", {}, 0},
      {"first byte only", {{0, 0x00}}, 16},
      {"inside the second block", {{20, 0x00}}, 32},
      {"last byte of a block", {{31, 0xFE}}, 32},
      {"first byte of a block", {{32, 0x00}}, 48},
      {"the last four bytes alone", {{60, 0}, {61, 0}, {62, 0}, {63, 0}}, 0},
      {"the last four bytes do not extend the range", {{40, 0}, {60, 0}, {63, 0}}, 48},
      {"byte at FlashLength - 5", {{59, 0x00}}, kFlashLength},
      {"beyond the flash area", {{64, 0x00}, {79, 0x00}}, 0},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(80, 0xFF);
    for (const auto& [at, value] : c.bytes) image[static_cast<std::size_t>(at)] = value;
    EXPECT_EQ(ProgrammedEnd(image, kFlashLength, 16), c.end);
  }
}

// Since the last four bytes of the area are not read, a 60-byte image is enough for an area of 64,
// but an area of 65 would need 61. An area shorter than those four bytes and a block size of zero
// are refused too.
TEST(ProgrammedEndTest, RefusesAFlashAreaOutsideTheImage) {
  const Image sixtyBytes(60, 0xFF);
  EXPECT_EQ(ProgrammedEnd(sixtyBytes, 64, 16), 0);
  EXPECT_THROW(ProgrammedEnd(sixtyBytes, 65, 16), std::invalid_argument);
  EXPECT_THROW(ProgrammedEnd(sixtyBytes, 3, 16), std::invalid_argument);
  EXPECT_THROW(ProgrammedEnd(sixtyBytes, 64, 0), std::invalid_argument);
}

TEST(ProgressTest, EightTypeOneBlocksShowTheDesignedFigures) {
  // A type-1 image whose last programmed byte is 127 bytes above the start of 0x200.
  Image image(0x5000, 0xFF);
  image[0x27F] = 0x00;
  const std::int32_t start = 0x200;
  const std::int32_t end = ProgrammedEnd(image, 0x4000, 16);
  // The last programmed byte is at 0x27F, so the end is 0x280, already a multiple of 16. The loop
  // below depends on this value for its eight steps.
  ASSERT_EQ(end, 0x280);

  std::vector<int> figures;
  // The offset is the one reached after a block, so the figures begin one block past the start and
  // include the end itself, which gives 100.
  for (std::int32_t offset = start + 16; offset <= end; offset += 16) {
    figures.push_back(ProgressPercent(offset, start, end));
  }
  // Each block is 12.5 percent. Halves go to the even neighbour, so 12.5 becomes 12 and 37.5
  // becomes 38.
  EXPECT_EQ(figures, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
}

// Of 200 steps, 1 is 0.5 percent and shows 0, 3 is 1.5 and shows 2, and 5 is 2.5 and also shows 2.
// When the end is at or below the start there is nothing to divide by, and the figure is 100.
TEST(ProgressTest, RoundsHalvesToEvenAndNeverDividesByZero) {
  struct Case {
    std::int32_t offset, start, end;
    int percent;
  };
  // clang-format off
  const Case cases[] = {
      {.offset = 0,     .start = 0,     .end = 3,     .percent = 0},
      {.offset = 1,     .start = 0,     .end = 3,     .percent = 33},
      {.offset = 2,     .start = 0,     .end = 3,     .percent = 67},
      {.offset = 1,     .start = 0,     .end = 200,   .percent = 0},
      {.offset = 3,     .start = 0,     .end = 200,   .percent = 2},
      {.offset = 5,     .start = 0,     .end = 200,   .percent = 2},
      {.offset = 0x600, .start = 0x600, .end = 0x680, .percent = 0},
      // An empty range still sends one block.
      {.offset = 0x210, .start = 0x200, .end = 0x200, .percent = 100},
      {.offset = 0x210, .start = 0x200, .end = 0x100, .percent = 100},
      {.offset = 0x200, .start = 0x200, .end = 0x200, .percent = 100},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressPercent(c.offset, c.start, c.end), c.percent)
        << c.offset << " in " << c.start << ".." << c.end;
  }
}

// A started block counts as a whole one, so a range of a single byte is one block, and so is an
// empty or reversed range. In the last row 2147483644 / 1024 rounds up to 2097152; adding 1023
// before dividing would overflow 32 bits.
TEST(BlocksToSend, CountsEveryBlockUpToTheEndAndAtLeastOne) {
  struct Case {
    std::int32_t start, end, blockSize, blocks;
  };
  // clang-format off
  const Case cases[] = {
      {.start = 0x200,   .end = 0x280,         .blockSize = 16,   .blocks = 8},
      {.start = 0x600,   .end = 0x8000,        .blockSize = 64,   .blocks = 488},
      {.start = 0x10000, .end = 0x80000,       .blockSize = 512,  .blocks = 896},
      {.start = 0x200,   .end = 0x200,         .blockSize = 16,   .blocks = 1},
      {.start = 0x200,   .end = 0x100,         .blockSize = 16,   .blocks = 1},
      {.start = 0x1400,  .end = 0x1401,        .blockSize = 1024, .blocks = 1},
      {.start = 0,       .end = INT32_MAX - 3, .blockSize = 1024, .blocks = 2097152},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(BlocksToSend(c.start, c.end, c.blockSize), c.blocks)
        << c.start << ".." << c.end << " by " << c.blockSize;
  }
}

}  // namespace
}  // namespace qnf
