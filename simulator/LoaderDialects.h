#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qnf::sim {

enum class ChecksumRule : std::uint8_t {
  Sum8,   // sum of the bytes modulo 256; two digits, high nibble first
  Xor16,  // bytes at odd image offsets XORed in as b << 8; four digits, most significant first
  Xor32,  // XOR of little-endian words at offsets 4n; eight digits, least significant byte first
};

struct LoaderDialect {
  std::uint8_t LoaderType;
  std::size_t BlockSize;  // image bytes per block; the command carries twice as many characters
  ChecksumRule Checksum;
};

// The boot loaders' dialects as the controller family ships them.
inline constexpr std::array<LoaderDialect, 6> kLoaderDialects{{
    // LoaderType  BlockSize  Checksum
    {1, 16, ChecksumRule::Sum8},
    {2, 64, ChecksumRule::Xor16},
    {3, 64, ChecksumRule::Xor16},
    {5, 1024, ChecksumRule::Xor32},
    {6, 512, ChecksumRule::Xor32},
    {8, 64, ChecksumRule::Xor32},
}};

// Whole words, so that a block at a block-aligned offset holds only whole 32-bit words.
static_assert([] {
  for (const LoaderDialect& d : kLoaderDialects) {
    if (d.BlockSize % 4 != 0) return false;
  }
  return true;
}());

// Null for a LoaderType no boot loader speaks.
const LoaderDialect* FindLoaderDialect(std::uint8_t loaderType);

// '0'..'?': the characters a block is written in.
constexpr bool IsNibbleCharacter(char c) {
  return c >= 0x30 && c <= 0x3F;
}
constexpr char NibbleCharacter(unsigned nibble) {
  return static_cast<char>(0x30 + (nibble & 0x0F));
}

// Two characters per byte, high nibble first; only the low four bits of a character count.
std::vector<std::uint8_t> DecodeNibbles(std::string_view characters);

// The checksum of a block whose first byte lies at `imageOffset`: parity and word alignment are
// those of the image, not of the block.
std::uint32_t BlockChecksum(ChecksumRule rule, std::span<const std::uint8_t> block,
                            std::size_t imageOffset);

// The checksum as the boot loader writes it back, without the closing '.'.
std::string ChecksumDigits(ChecksumRule rule, std::uint32_t checksum);

}  // namespace qnf::sim
