/*
 * Pins the exact text that three report helpers return: a list of byte codes, a duration and a CSV
 * field. Each test walks its own table of inputs and expected strings, and the tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/HistoryReports.h"
#include "cli/Reports.h"

namespace qnf::cli {
namespace {

using namespace std::chrono_literals;

TEST(CodesText, JoinsRunsOfConsecutiveCodes) {
  struct Case {
    std::vector<std::uint8_t> codes;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{0x0A}, "0x0A"},
      {{0x02, 0x03, 0x1A}, "0x02-0x03, 0x1A"},
      {{0x0C, 0x0E, 0x0F, 0x10, 0x88, 0x89}, "0x0C, 0x0E-0x10, 0x88-0x89"},
      {{0xB5, 0xBA, 0xFE, 0xFF}, "0xB5, 0xBA, 0xFE-0xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(CodesText(c.codes), c.text);
}

TEST(DurationText, TenthsOfASecondUnderAMinuteThenAClock) {
  struct Case {
    std::chrono::milliseconds time;
    std::string text;
  };
  // The tenth is rounded before the form is chosen: 59949 ms stays 59.9 s, but 59950 ms would
  // round to 60.0 s and so becomes 1:00. In the clock form a started second counts in full, so
  // 60001 ms is 1:01.
  const Case cases[] = {
      {0ms, "0.0 s"},      {1300ms, "1.3 s"},    {1871ms, "1.9 s"},
      {59949ms, "59.9 s"}, {59950ms, "1:00"},    {60001ms, "1:01"},
      {190100ms, "3:11"},  {1434900ms, "23:55"}, {3600000ms, "1:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(DurationText(c.time), c.text) << c.time.count() << " ms";
}

// RFC 4180: a field with a comma, a quote or a line break goes in quotes, its quotes doubled.
TEST(CsvField, QuotesOnlyWhatWouldOtherwiseEndTheFieldOrTheRow) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Truck 7", "Truck 7"},
      {"Van \"B\", left", "\"Van \"\"B\"\", left\""},
      {"a,b", "\"a,b\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(CsvField(text), field) << text;
}

}  // namespace
}  // namespace qnf::cli
