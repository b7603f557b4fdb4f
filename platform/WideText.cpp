/*
 * Converts between UTF-8 and the UTF-16 of Windows. Each conversion calls the API twice, first for
 * the length and then for the characters. WideFromUtf8 refuses malformed input; ShownWide tries it
 * first and, when it refuses, repairs the text sequence by sequence with SequenceLength and
 * converts again.
 */
#include "platform/WideText.h"

#include <windows.h>

#include <climits>

namespace qnf {

std::optional<std::wstring> WideFromUtf8(std::string_view text) {
  // The API fails on a length of 0, which would make an empty text look invalid.
  if (text.empty()) return std::wstring();
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int wideLength =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (wideLength <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                            wideLength) != wideLength) {
    return std::nullopt;
  }
  return wide;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 when there is none.
std::size_t SequenceLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads the first byte unchecked, so the text must not be empty.
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // The size test comes first, since byte(1) must exist. ED A0 80, an encoded surrogate, fails
  // here: A0 is above 9F.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::wstring ShownWide(std::string_view text) {
  if (auto wide = WideFromUtf8(text)) return *wide;
  // One U+FFFD a byte that starts no well-formed sequence, whatever the system would make of it.
  std::string valid;
  while (!text.empty()) {
    const std::size_t length = SequenceLength(text);
    if (length == 0) {
      valid += "\xEF\xBF\xBD";
      // Only one byte goes, so a good sequence right behind it is kept: 61 FF 62 becomes a,
      // U+FFFD, b, while ED A0 80 becomes three U+FFFD.
      text.remove_prefix(1);
    } else {
      valid += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return WideFromUtf8(valid).value_or(std::wstring());
}

std::string Utf8FromWide(std::wstring_view text) {
  // An empty result stands for a failed conversion as well as for an empty text.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int utf8Length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (utf8Length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(utf8Length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), utf8Length, nullptr, nullptr);
  return utf8;
}

}  // namespace qnf
