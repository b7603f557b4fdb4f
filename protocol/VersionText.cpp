#include "protocol/VersionText.h"

#include "protocol/IntegerText.h"
#include "protocol/Latin1Text.h"

namespace qnf {

namespace {

std::string HexPairAsDecimal(std::uint8_t high, std::uint8_t low) {
  const std::string text{'$', static_cast<char>(high), static_cast<char>(low)};
  return std::to_string(StrToInt(text));
}

}  // namespace

std::string VersionText(std::span<const std::uint8_t, 8> reply) {
  std::string text = HexPairAsDecimal(reply[1], reply[2]);
  text += '.';
  text += HexPairAsDecimal(reply[3], reply[4]);
  text += '.';
  // Copied as they came, one character a byte: a byte beyond ASCII is still shown, as itself.
  text += Utf8FromLatin1(std::string{static_cast<char>(reply[5]), static_cast<char>(reply[6])});
  return text;
}

}  // namespace qnf
