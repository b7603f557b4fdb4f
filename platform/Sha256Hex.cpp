/*
 * Writes each digest byte as two digits, high half first: 0xA5 gives "a5".
 */
#include "platform/Sha256.h"

namespace qnf {

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : Sha256(bytes)) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace qnf
