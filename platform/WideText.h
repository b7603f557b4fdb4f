#pragma once

// Windows only. Inside the tool every text and every name is UTF-8; the Windows API is called
// with UTF-16. These two are the one way between them, so that no name passes through an ANSI
// code page, where a folder named outside it would turn into question marks and open nothing.

#include <optional>
#include <string>
#include <string_view>

namespace qnf {

// Nothing when `text` is not valid UTF-8: a name that does not decode names no file.
std::optional<std::wstring> WideFromUtf8(std::string_view text);

// For showing: every byte that starts no well-formed sequence becomes U+FFFD, so a text is never
// lost whole.
std::wstring ShownWide(std::string_view text);

// A lone surrogate, which Windows allows in names and nothing can show, becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

}  // namespace qnf
