#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qnf {

// One boot-loader dialect, selected by LoaderType.
struct LoaderDialect {
  std::uint8_t LoaderType;
  std::int32_t BlockSize;     // image bytes per block
  std::uint8_t ChecksumBits;  // 8 (sum), 16 or 32 (XOR)
  std::int32_t ReplyLength;   // reply bytes after echo removal, the last being '.'
  bool SentInPiecesByDongle;  // through the dongle the block goes out in 128-character pieces
  bool PauseAfterBlock;       // without the dongle the whole block is followed by a pause
};

// The boot-loader dialects, one row per LoaderType.
// clang-format off
inline constexpr std::array<LoaderDialect, 6> kLoaderDialects{{
//   LoaderType  BlockSize  ChecksumBits  ReplyLength  SentInPiecesByDongle  PauseAfterBlock
    {1,            16,       8,           3,           false,                false},
    {2,            64,      16,           5,           false,                false},
    {3,            64,      16,           5,           false,                false},
    {5,          1024,      32,           9,           true,                 true},
    {6,           512,      32,           9,           true,                 true},
    {8,            64,      32,           9,           false,                false},
}};
// clang-format on

// Bytes per block, or 0 for a LoaderType that no dialect has; usable at compile time.
constexpr std::int32_t DialectBlockSize(std::uint8_t loaderType) {
  for (const LoaderDialect& dialect : kLoaderDialects) {
    if (dialect.LoaderType == loaderType) return dialect.BlockSize;
  }
  return 0;
}

// Null for a LoaderType that no profile uses.
const LoaderDialect* FindDialect(std::uint8_t loaderType);

// Bytes per block; throws std::invalid_argument for an unknown LoaderType.
std::int32_t BlockSize(std::uint8_t loaderType);

// The nibble character of a value 0..15: '0'..'9', ':', ';', '<', '=', '>', '?'.
constexpr char NibbleChar(unsigned nibble) {
  return static_cast<char>(0x30 + (nibble & 0x0F));
}

// Builds the block command for the block at `offset` into `command` (replacing its contents)
// and returns the checksum the boot loader must report. Type 1 replaces 0xFF at odd image
// offsets by 0x3F in `image` itself. Throws std::invalid_argument for an unknown LoaderType or
// a block that does not lie inside `image`.
std::uint32_t BuildBlock(std::uint8_t loaderType, std::span<std::uint8_t> image,
                         std::int32_t offset, std::string& command);

// Reads the checksum a boot loader reported. `length` is the reply length after echo removal
// (may be zero or negative); `reply` holds at least max(length, 0) bytes. Empty when malformed.
std::optional<std::uint32_t> CheckBlockReply(std::uint8_t loaderType, std::int32_t length,
                                             std::span<const std::uint8_t> reply);

// Offset up to which blocks are sent: trailing 0xFF below flashLength - 4 trimmed, then raised to
// a multiple of the block size.
std::int32_t ProgrammedEnd(std::span<const std::uint8_t> image, std::int32_t flashLength,
                           std::int32_t blockSize);

// Blocks sent to each MCU for the range start..end: at least one, also for an empty range.
std::int32_t BlocksToSend(std::int32_t start, std::int32_t end, std::int32_t blockSize);

// Whole percent of blocks sent, rounded half to even; 100 when the range is empty.
int ProgressPercent(std::int32_t offset, std::int32_t start, std::int32_t end);

}  // namespace qnf
