/*
 * Decodes block characters into bytes, computes a block's checksum and spells it as digits; both
 * checksum steps must be given the same rule, since width and digit order depend on it.
 */
#include "simulator/LoaderDialects.h"

namespace qnf::sim {

const LoaderDialect* FindLoaderDialect(std::uint8_t loaderType) {
  for (const LoaderDialect& dialect : kLoaderDialects) {
    if (dialect.LoaderType == loaderType) return &dialect;
  }
  return nullptr;
}

std::vector<std::uint8_t> DecodeNibbles(std::string_view characters) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(characters.size() / 2);
  // An unpaired last character is dropped: three characters give one byte.
  for (std::size_t i = 0; i + 1 < characters.size(); i += 2) {
    const auto high = static_cast<unsigned>(characters[i]) & 0x0Fu;
    const auto low = static_cast<unsigned>(characters[i + 1]) & 0x0Fu;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::uint32_t BlockChecksum(ChecksumRule rule, std::span<const std::uint8_t> block,
                            std::size_t imageOffset) {
  std::uint32_t checksum = 0;
  switch (rule) {
    case ChecksumRule::Sum8:
      for (std::uint8_t b : block) checksum += b;
      return checksum & 0xFFu;
    case ChecksumRule::Xor16:
      for (std::size_t i = 0; i < block.size(); ++i) {
        // With imageOffset 1, bytes 0x12 0x34 give 0x1200 ^ 0x34 = 0x1234; at offset 0 they give
        // 0x3412.
        const bool odd = (imageOffset + i) % 2 == 1;
        checksum ^= odd ? std::uint32_t{block[i]} << 8 : std::uint32_t{block[i]};
      }
      return checksum;
    case ChecksumRule::Xor32:
      // Adding to i instead of subtracting from the unsigned size keeps blocks shorter than four
      // bytes from wrapping the bound.
      for (std::size_t i = 0; i + 3 < block.size(); ++i) {
        if ((imageOffset + i) % 4 != 0) continue;
        checksum ^= std::uint32_t{block[i]} | std::uint32_t{block[i + 1]} << 8 |
                    std::uint32_t{block[i + 2]} << 16 | std::uint32_t{block[i + 3]} << 24;
      }
      return checksum;
  }
  return checksum;
}

std::string ChecksumDigits(ChecksumRule rule, std::uint32_t checksum) {
  std::string digits;
  switch (rule) {
    case ChecksumRule::Sum8:
      // NibbleCharacter keeps only the low four bits, so the shifted value needs no mask: 0x4F
      // gives "4?".
      digits += NibbleCharacter(checksum >> 4);
      digits += NibbleCharacter(checksum);
      break;
    case ChecksumRule::Xor16:
      for (int shift = 12; shift >= 0; shift -= 4) digits += NibbleCharacter(checksum >> shift);
      break;
    case ChecksumRule::Xor32:
      // Bytes go out lowest first, but each with its high nibble first: 0x12345678 becomes
      // "78563412".
      for (int shift = 0; shift < 32; shift += 8) {
        digits += NibbleCharacter(checksum >> (shift + 4));
        digits += NibbleCharacter(checksum >> shift);
      }
      break;
  }
  return digits;
}

}  // namespace qnf::sim
