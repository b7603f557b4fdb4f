/*
 * Runs StrToInt over a table of texts that convert and a table of texts that fail, through one
 * parameterised test. A case with a value is compared with the result; a case without one must
 * raise EConvertError with the whole text quoted in its message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "protocol/IntegerText.h"

namespace qnf {
namespace {

using namespace std::string_view_literals;

struct ConversionCase {
  // Can hold a NUL, and does not own its bytes; the cases below point at string literals, which
  // outlive the tests.
  std::string_view text;
  std::optional<std::int32_t> value;  // empty: the conversion fails
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << '"';
  for (const char ch : c.text) {
    // Shown as an escape so that a failing "$4\0" can be told from "$4".
    if (ch == '\0') {
      *os << "\\0";
    } else {
      *os << ch;
    }
  }
  *os << '"';
}

class StrToIntTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(StrToIntTest, ConvertsOrFailsWithTheWholeText) {
  const ConversionCase& c = GetParam();
  if (c.value) {
    EXPECT_EQ(StrToInt(c.text), *c.value);
    return;
  }
  try {
    StrToInt(c.text);
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& error) {
    // Compared as the C string the error box shows, which ends at a NUL in the text.
    const std::string expected = "'" + std::string(c.text) + "' is not a valid integer value";
    // For the text "$", NUL, "1" both sides therefore compare as "'$".
    EXPECT_STREQ(error.what(), expected.c_str());
  }
}

// The sv suffix keeps the bytes after a NUL, which a plain literal would lose. "12\0abc" then
// shows that conversion stops at the NUL and gives 12.
INSTANTIATE_TEST_SUITE_P(
    Accepted, StrToIntTest,
    ::testing::Values(
        ConversionCase{"0", 0}, ConversionCase{"10", 10}, ConversionCase{"007", 7},
        ConversionCase{"   42", 42}, ConversionCase{"+7", 7}, ConversionCase{"-7", -7},
        ConversionCase{"  -12", -12}, ConversionCase{"$1F", 0x1F}, ConversionCase{"$ff", 0xFF},
        ConversionCase{"x10", 0x10}, ConversionCase{"X1a", 0x1A}, ConversionCase{"0x10", 0x10},
        ConversionCase{"0XaB", 0xAB}, ConversionCase{"-$10", -0x10}, ConversionCase{" +0x7f", 0x7F},
        ConversionCase{"12\0abc"sv, 12}, ConversionCase{"$4\0"sv, 4},
        ConversionCase{"2147483647", 2147483647}, ConversionCase{"-2147483648", INT32_MIN},
        ConversionCase{"$7FFFFFFF", 0x7FFFFFFF}, ConversionCase{"-$80000000", INT32_MIN},
        ConversionCase{"$00000000000000000001", 1}));

// The sign counts in the range check: "$80000000" fails while "-$80000000" above gives INT32_MIN.
// The literal with a NUL before "1" is split because "\01" would be read as one octal escape.
INSTANTIATE_TEST_SUITE_P(
    Rejected, StrToIntTest,
    ::testing::Values(
        ConversionCase{"", {}}, ConversionCase{"   ", {}}, ConversionCase{"+", {}},
        ConversionCase{"-", {}}, ConversionCase{"$", {}}, ConversionCase{"0x", {}},
        ConversionCase{"\0"sv, {}},
        ConversionCase{"$\0"
                       "1"sv,
                       {}},
        ConversionCase{"A0", {}}, ConversionCase{"$G1", {}}, ConversionCase{"12a", {}},
        ConversionCase{"12 ", {}}, ConversionCase{"1 2", {}}, ConversionCase{"\t5", {}},
        ConversionCase{"1.5", {}}, ConversionCase{"--1", {}}, ConversionCase{"+-1", {}},
        ConversionCase{"$-1", {}}, ConversionCase{"- 1", {}}, ConversionCase{"$$1", {}},
        ConversionCase{"00x1", {}}, ConversionCase{"2147483648", {}},
        ConversionCase{"-2147483649", {}}, ConversionCase{"$80000000", {}},
        ConversionCase{"$100000000", {}}, ConversionCase{"99999999999999999999999", {}}));

TEST(InvalidIntegerMessageTest, QuotesTheWholeText) {
  EXPECT_EQ(InvalidIntegerMessage("$G1"), "'$G1' is not a valid integer value");
}

}  // namespace
}  // namespace qnf
