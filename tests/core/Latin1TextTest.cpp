#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "protocol/Latin1Text.h"

namespace qnf {
namespace {

using namespace std::string_literals;

TEST(Utf8FromLatin1, EveryByteKeepsItsCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"'$G3' is not a valid integer value", "'$G3' is not a valid integer value"},
      // A NUL from the controller is a character like any other, not the text's end.
      {"'$\xE9\0' is"s, "'$\xC3\xA9\0' is"s},
      {"\x7F\x80\xBF\xC0\xFF", "\x7F\xC2\x80\xC2\xBF\xC3\x80\xC3\xBF"},
  };
  for (const auto& [latin1, utf8] : cases) EXPECT_EQ(Utf8FromLatin1(latin1), utf8) << latin1;
}

TEST(Utf8FromLatin1, AllBytesRoundTripThroughTheUtf8Decoding) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  const std::string utf8 = Utf8FromLatin1(every);
  // Decoded by hand: a lead byte C2 or C3 carries the top two bits, the next one the rest.
  std::string decoded;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      decoded += static_cast<char>(lead);
      continue;
    }
    ASSERT_TRUE(lead == 0xC2 || lead == 0xC3) << i;
    ASSERT_LT(i + 1, utf8.size());
    const auto next = static_cast<unsigned char>(utf8[++i]);
    ASSERT_EQ(next & 0xC0, 0x80) << i;
    decoded += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
  }
  EXPECT_EQ(decoded, every);
}

}  // namespace
}  // namespace qnf
