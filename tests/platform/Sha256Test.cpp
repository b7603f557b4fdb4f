// The standard's own test vectors (FIPS 180-2), against the system's implementation: the same
// source runs on Linux (libcrypto) and, in the Windows unit tests, under Wine (CNG).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Sha256.h"

namespace qnf {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Sha256, GivesTheStandardsDigestsOfItsTestMessages) {
  struct Case {
    const char* name;
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million 'a'", std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sha256Hex(Bytes(c.message)), c.digest);
    // The same digest as bytes, the first and the last of them read from its hex.
    const std::array<std::uint8_t, 32> digest = Sha256(Bytes(c.message));
    EXPECT_EQ(digest.front(), std::stoul(std::string(c.digest, 2), nullptr, 16));
    EXPECT_EQ(digest.back(), std::stoul(std::string(c.digest + 62, 2), nullptr, 16));
  }
}

}  // namespace
}  // namespace qnf
