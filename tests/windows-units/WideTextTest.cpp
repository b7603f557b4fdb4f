// The one way between the tool's UTF-8 and the Windows API's UTF-16.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/WideText.h"

namespace qnf {
namespace {

TEST(WideText, NamesOutsideEveryAnsiCodePageRoundTrip) {
  const struct {
    std::string_view utf8;
    std::wstring_view wide;
  } cases[] = {
      {"", L""},
      {"Прошивка 固件/x.QNF",
       L"\u041F\u0440\u043E\u0448\u0438\u0432\u043A\u0430 \u56FA\u4EF6/x.QNF"},
      // Beyond the first plane: a surrogate pair in UTF-16, four bytes in UTF-8.
      {"\xF0\x9D\x84\x9E.QNF", L"\xD834\xDD1E.QNF"},
      // A NUL inside is a character, not the end.
      {std::string_view("a\0b", 3), std::wstring_view(L"a\0b", 3)},
  };
  for (const auto& c : cases) {
    const auto wide = WideFromUtf8(c.utf8);
    ASSERT_TRUE(wide) << c.utf8;
    EXPECT_EQ(*wide, c.wide) << c.utf8;
    EXPECT_EQ(Utf8FromWide(c.wide), c.utf8);
  }
}

TEST(WideText, InvalidUtf8ConvertsToNothing) {
  const std::string_view cases[] = {
      "\xC3",              // cut short
      "x\x80.QNF",         // a continuation byte with no lead
      "\xC0\xAF",          // an overlong "/"
      "\xED\xA0\x80",      // a surrogate written as UTF-8
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "caf\xE9",           // Latin-1, not UTF-8
  };
  for (const std::string_view text : cases) EXPECT_FALSE(WideFromUtf8(text)) << text;
}

// What is shown is never lost whole: the bytes that do not decode become U+FFFD, the rest stays.
TEST(WideText, ShownTextKeepsWhatDecodes) {
  const struct {
    std::string_view utf8;
    std::wstring_view shown;
  } cases[] = {
      {"3.26.\xC3\xA9"
       "5",
       L"3.26.\x00E9"
       L"5"},
      {"3.26.\xE9"
       "5",
       L"3.26.\xFFFD"
       L"5"},
      {"caf\xE9", L"caf\xFFFD"},
      {"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownWide(c.utf8), c.shown) << c.utf8;
}

TEST(WideText, ALoneSurrogateBecomesTheReplacementCharacter) {
  EXPECT_EQ(Utf8FromWide(L"a\xD800z"), "a\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace qnf
