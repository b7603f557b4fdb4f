#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qnf {

// The firmware version shown to the user, in UTF-8, from the 8-byte reply to the version command:
// bytes 1-2 and 3-4 read as hexadecimal and written in decimal, bytes 5-6 copied as characters
// one per byte (ISO 8859-1), joined by ".". A pair that is not hexadecimal throws EConvertError
// with "$" and the pair as its text.
std::string VersionText(std::span<const std::uint8_t, 8> reply);

}  // namespace qnf
