#pragma once

#include <string>
#include <string_view>

namespace qnf {

// `text` read one character per byte (ISO 8859-1), written as UTF-8: every byte keeps its
// character, a NUL included, so the controller's bytes in a conversion error reach the person
// as they came.
std::string Utf8FromLatin1(std::string_view text);

}  // namespace qnf
