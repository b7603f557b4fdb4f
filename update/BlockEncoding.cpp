/*
 * Encodes image blocks as boot-loader commands and reads the checksums out of the replies,
 * following the dialect of the given loader type. BuildBlock returns the checksum of what it
 * encoded, in the same form as the value CheckBlockReply takes from the reply, so the two can be
 * compared. ProgrammedEnd and BlocksToSend work out how much of the image to send. No state is
 * kept between calls, but BuildBlock may change the caller's image.
 */
#include "update/BlockEncoding.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace qnf {
namespace {

constexpr std::uint8_t kErasedByte = 0xFF;
// Type 1 sends this in place of an erased byte at an odd offset. The image keeps the substitute,
// so the checksum and every later MCU of the run see the bytes that actually went out.
constexpr std::uint8_t kTypeOneOddSubstitute = 0x3F;
constexpr std::uint8_t kReplyEnd = '.';

const LoaderDialect& RequireDialect(std::uint8_t loaderType) {
  const LoaderDialect* dialect = FindDialect(loaderType);
  if (dialect == nullptr) {
    throw std::invalid_argument("unknown boot-loader type " + std::to_string(loaderType));
  }
  return *dialect;
}

// Takes the low four bits, so the digits run from 0x30 to 0x3F: 0x3A gives 10. A hexadecimal
// letter would come out wrong, as 'A' (0x41) gives 1.
unsigned NibbleValue(std::uint8_t character) {
  return character & 0x0Fu;
}

std::uint32_t ReplyByte(std::span<const std::uint8_t> reply, std::size_t first) {
  return NibbleValue(reply[first]) << 4 | NibbleValue(reply[first + 1]);
}

std::uint32_t Checksum(const LoaderDialect& dialect, std::span<const std::uint8_t> image,
                       std::size_t first, std::size_t end) {
  std::uint32_t sum = 0;
  switch (dialect.ChecksumBits) {
    case 8:
      for (std::size_t o = first; o < end; ++o) sum += image[o];
      return sum & 0xFFu;
    case 16:
      // Odd image offsets go to the high byte: bytes 01 02 03 04 from offset 0 give 0x0201 ^
      // 0x0403 = 0x0602.
      for (std::size_t o = first; o < end; ++o) {
        sum ^= o % 2 == 1 ? std::uint32_t{image[o]} << 8 : image[o];
      }
      return sum;
    default:
      // Starts at the first multiple of four in the block; a word begun earlier belongs to the
      // block before. With first = 6 the sum starts at 8.
      for (std::size_t o = (first + 3) / 4 * 4; o < end; o += 4) {
        sum ^= std::uint32_t{image[o]} | std::uint32_t{image[o + 1]} << 8 |
               std::uint32_t{image[o + 2]} << 16 | std::uint32_t{image[o + 3]} << 24;
      }
      return sum;
  }
}

}  // namespace

// Returns null for an unknown type, where the functions that go through RequireDialect throw.
const LoaderDialect* FindDialect(std::uint8_t loaderType) {
  for (const LoaderDialect& dialect : kLoaderDialects) {
    if (dialect.LoaderType == loaderType) return &dialect;
  }
  return nullptr;
}

std::int32_t BlockSize(std::uint8_t loaderType) {
  return RequireDialect(loaderType).BlockSize;
}

std::uint32_t BuildBlock(std::uint8_t loaderType, std::span<std::uint8_t> image,
                         std::int32_t offset, std::string& command) {
  const LoaderDialect& dialect = RequireDialect(loaderType);
  // The offset is checked first so that the unsigned subtraction after it cannot wrap around.
  if (offset < 0 || static_cast<std::size_t>(offset) > image.size() ||
      image.size() - static_cast<std::size_t>(offset) <
          static_cast<std::size_t>(dialect.BlockSize)) {
    throw std::invalid_argument("block lies outside the image");
  }
  const auto first = static_cast<std::size_t>(offset);
  const std::size_t end = first + static_cast<std::size_t>(dialect.BlockSize);
  // A 32-bit word that starts in the block is summed whole, even where it runs past the block.
  if (dialect.ChecksumBits == 32 && (end + 3) / 4 * 4 > image.size()) {
    throw std::invalid_argument("block checksum word lies outside the image");
  }

  if (dialect.LoaderType == 1) {
    for (std::size_t o = first; o < end; ++o) {
      if (o % 2 == 1 && image[o] == kErasedByte) image[o] = kTypeOneOddSubstitute;
    }
  }

  command.clear();
  command.reserve(2 * static_cast<std::size_t>(dialect.BlockSize));
  // High nibble first, the order in which ReplyByte reads them back.
  for (std::size_t o = first; o < end; ++o) {
    command += NibbleChar(image[o] >> 4);
    command += NibbleChar(image[o]);
  }
  return Checksum(dialect, image, first, end);
}

std::optional<std::uint32_t> CheckBlockReply(std::uint8_t loaderType, std::int32_t length,
                                             std::span<const std::uint8_t> reply) {
  const LoaderDialect& dialect = RequireDialect(loaderType);
  // A reply of the wrong length or without its end character yields no checksum; a buffer shorter
  // than the stated length is the caller's error and throws.
  if (length != dialect.ReplyLength) return std::nullopt;
  const auto replyLength = static_cast<std::size_t>(dialect.ReplyLength);
  if (reply.size() < replyLength) {
    throw std::invalid_argument("reply holds fewer bytes than its length");
  }
  if (reply[replyLength - 1] != kReplyEnd) return std::nullopt;

  switch (dialect.ChecksumBits) {
    case 8:
      return ReplyByte(reply, 0);
    case 16:
      // The 16-bit checksum arrives high byte first and the 32-bit one low byte first: reply bytes
      // 12 34 mean 0x1234, but 12 34 56 78 mean 0x78563412.
      return ReplyByte(reply, 0) << 8 | ReplyByte(reply, 2);
    default:
      return ReplyByte(reply, 0) | ReplyByte(reply, 2) << 8 | ReplyByte(reply, 4) << 16 |
             ReplyByte(reply, 6) << 24;
  }
}

std::int32_t ProgrammedEnd(std::span<const std::uint8_t> image, std::int32_t flashLength,
                           std::int32_t blockSize) {
  // Trimming starts below the last four bytes of the flash area, so those alone never keep a block.
  constexpr std::int32_t kUntrimmedTail = 4;
  if (blockSize <= 0) throw std::invalid_argument("block size must be positive");
  if (flashLength < kUntrimmedTail ||
      static_cast<std::size_t>(flashLength - kUntrimmedTail) > image.size()) {
    throw std::invalid_argument("flash area lies outside the image");
  }
  // Drops trailing erased bytes, then rounds up to a whole block. With blocks of 128 and the last
  // programmed byte at offset 299, end is 300 and becomes 384; a fully erased area gives 0.
  std::int64_t end = flashLength - kUntrimmedTail;
  while (end > 0 && image[static_cast<std::size_t>(end - 1)] == kErasedByte) --end;
  if (end % blockSize != 0) end += blockSize - end % blockSize;
  return static_cast<std::int32_t>(end);
}

std::int32_t BlocksToSend(std::int32_t start, std::int32_t end, std::int32_t blockSize) {
  // An empty range still counts as one block. Otherwise a partial block counts whole: 0 to 300 in
  // blocks of 128 makes 3.
  if (blockSize <= 0 || end <= start) return 1;
  const std::int64_t span = static_cast<std::int64_t>(end) - start;
  return static_cast<std::int32_t>((span + blockSize - 1) / blockSize);
}

int ProgressPercent(std::int32_t offset, std::int32_t start, std::int32_t end) {
  // An empty range still sends one block; showing it as done avoids a division by zero.
  if (end <= start) return 100;
  const double exact =
      (static_cast<double>(offset) - start) * 100.0 / (static_cast<double>(end) - start);
  const double lower = std::floor(exact);
  const double fraction = exact - lower;
  double rounded = lower;
  // Rounds halves to the even neighbour: 1 of 8 is 12.5 and shows 12, 3 of 8 is 37.5 and shows 38.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(lower, 2.0) != 0.0)) rounded = lower + 1.0;
  // Converting a double beyond the range of int is undefined, so it is clamped first; an offset
  // outside the range may still show below 0 or above 100.
  return static_cast<int>(
      std::clamp(rounded, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

}  // namespace qnf
