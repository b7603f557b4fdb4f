#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace qnf {

// The SHA-256 digest of `bytes`, an image's identity in traces and records: the system's own
// implementation, OpenSSL's libcrypto on Linux and CNG on Windows. A failure of the library
// throws std::system_error, worded by SystemErrorText.
std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes);

// The same as 64 lower-case hexadecimal digits, as sha256sum prints it.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace qnf
