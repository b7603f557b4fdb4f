/*
 * Converts between UTF-8 and the wide strings of Windows, calling the system twice: once to
 * measure, once to fill a string of that length. WideFromUtf8 refuses malformed input, while the
 * other two substitute what does not convert and return an empty string on failure.
 */
#include "transport/WideText.h"

#include <windows.h>

#include <climits>

namespace qnf {

std::optional<std::wstring> WideFromUtf8(std::string_view text) {
  // The system call fails on a length of zero, so empty text is answered here and stays distinct
  // from a failed conversion.
  if (text.empty()) return std::wstring();
  // The system takes lengths as int; a larger size would not survive the cast below.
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

std::wstring ShownWide(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  // Without MB_ERR_INVALID_CHARS the system puts U+FFFD where a sequence does not decode.
  const int wideLength = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (wideLength <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), wideLength);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  // Empty input and failure look alike to the caller.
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
