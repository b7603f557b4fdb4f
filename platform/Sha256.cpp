/*
 * Hashes the whole buffer in one OpenSSL call and turns a failure into a std::system_error whose
 * category words OpenSSL's own codes.
 */
#include "platform/Sha256.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>
#include <system_error>

namespace qnf {
namespace {

// OpenSSL's packed error codes, worded by OpenSSL itself.
class OpenSslCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "OpenSSL"; }
  std::string message(int code) const override {
    char text[256];
    ::ERR_error_string_n(static_cast<unsigned long>(code), text, sizeof text);
    return text;
  }
};

const std::error_category& OpenSsl() {
  // One object for the whole run: an error_code keeps a pointer to its category, and categories
  // compare by address.
  static const OpenSslCategory category;
  return category;
}

}  // namespace

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (::EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, ::EVP_sha256(), nullptr) !=
          1 ||
      length != digest.size()) {
    // ERR_get_error's codes fit an int in every OpenSSL 3 library and reason.
    const auto code = static_cast<int>(::ERR_get_error());
    // An empty error queue gives 0, which an error_code would report as success, so not_supported
    // takes its place.
    throw std::system_error(code != 0 ? std::error_code(code, OpenSsl())
                                      : std::make_error_code(std::errc::not_supported));
  }
  return digest;
}

}  // namespace qnf
