/*
 * Turns a reply's text into a 32-bit integer, or throws an error that carries the whole text.
 * StrToInt moves one index forward through spaces, sign, base prefix and digits, in that order, so
 * a space after the sign or a sign after the prefix is refused. DigitValue judges each character
 * against the base found.
 */
#include "protocol/IntegerText.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace qnf {
namespace {

std::optional<unsigned> DigitValue(char c, unsigned base) {
  unsigned value = 0;
  if (c >= '0' && c <= '9') {
    value = static_cast<unsigned>(c - '0');
  } else if (base == 16 && c >= 'a' && c <= 'f') {
    value = static_cast<unsigned>(c - 'a' + 10);
  } else if (base == 16 && c >= 'A' && c <= 'F') {
    value = static_cast<unsigned>(c - 'A' + 10);
  } else {
    return std::nullopt;
  }
  return value;
}

// `at` must not exceed the text's size, as substr throws std::out_of_range beyond it; at exactly
// the size, the rest compared is empty.
bool StartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.substr(at).starts_with(prefix);
}

}  // namespace

std::string InvalidIntegerMessage(std::string_view text) {
  std::string message = "'";
  message += text;
  message += "' is not a valid integer value";
  return message;
}

std::int32_t StrToInt(std::string_view text) {
  const auto fail = [text]() {
    return EConvertError(InvalidIntegerMessage(text), std::string(text));
  };

  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;

  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }

  unsigned base = 10;
  if (StartsWith(text, at, "0x") || StartsWith(text, at, "0X")) {
    base = 16;
    at += 2;
  } else if (at < text.size() && (text[at] == '$' || text[at] == 'x' || text[at] == 'X')) {
    base = 16;
    at += 1;
  }

  // The magnitude may reach 2^31 only for a negative number; anything larger is out of range.
  // Leading zeros are allowed in any number, so the bound is on the value, not on the digits.
  constexpr std::uint64_t kLargestPositive = std::numeric_limits<std::int32_t>::max();
  // Negative numbers reach one further: "-2147483648" passes, "2147483648" fails.
  const std::uint64_t limit = negative ? kLargestPositive + 1 : kLargestPositive;
  std::uint64_t magnitude = 0;
  bool anyDigit = false;
  for (; at < text.size() && text[at] != '\0'; ++at) {
    const auto digit = DigitValue(text[at], base);
    if (!digit) throw fail();
    magnitude = magnitude * base + *digit;
    // Checked after every digit, so the magnitude before a step is at most 2^31 and the next
    // product stays far within 64 bits.
    if (magnitude > limit) throw fail();
    anyDigit = true;
  }
  // An empty text, a lone sign or a bare prefix such as "0x" ends here.
  if (!anyDigit) throw fail();

  const auto value = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace qnf
