/*
 * Checks qnf::StripEchoBytes, which drops a command's echo from the front of a receive buffer and
 * returns the length left, by comparing whole buffers padded with '#' before and after.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "protocol/EchoStrip.h"

namespace {

// The text must fit into 16 characters, since the copy has no bound of its own.
std::array<std::uint8_t, 16> Filled(const std::string& text) {
  std::array<std::uint8_t, 16> buf;
  buf.fill('#');
  std::copy(text.begin(), text.end(), buf.begin());
  return buf;
}

TEST(StripEcho, RemovesTheEchoOnlyWhenTheLinkEchoes) {
  struct Case {
    bool echo;
    std::int32_t cmdLen, recvLen, expected;
    std::string before, after;
  };
  // In the second row 12 - 4 = 8 bytes move to the front; the old EFGH stays behind them, as
  // nothing is cleared.
  const Case cases[] = {
      {false, 4, 12, 12, ":e1\rABCDEFGH", ":e1\rABCDEFGH####"},
      {true, 4, 12, 8, ":e1\rABCDEFGH", "ABCDEFGHEFGH####"},
      {true, 3, 0, -3, "", "################"},
      {true, 4, 4, 0, ":e1\r", ":e1\r############"},
      {true, 3, 5, 2, "I1.@.", "@..@.###########"},
  };
  for (const auto& c : cases) {
    auto buf = Filled(c.before);
    EXPECT_EQ(qnf::StripEchoBytes(buf, c.echo, c.cmdLen, c.recvLen), c.expected) << c.before;
    EXPECT_EQ(std::string(buf.begin(), buf.end()), c.after) << c.before;
  }
}

TEST(StripEcho, NeverTouchesBytesOutsideTheBuffer) {
  std::array<std::uint8_t, 24> area;
  area.fill('#');
  const std::span inner(area.data() + 4, 16);
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(qnf::StripEchoBytes(inner, true, 2, 1000), 998);
  EXPECT_EQ(qnf::StripEchoBytes(inner, true, -3, 10), 13);
  // The true difference does not fit 32 bits, so the result is held at the limit instead of
  // wrapping.
  EXPECT_EQ(qnf::StripEchoBytes(inner, true, kMin, kMax), kMax);
  EXPECT_EQ(qnf::StripEchoBytes(inner, true, kMax, kMin), kMin);
  for (int i : {0, 1, 2, 3, 20, 21, 22, 23}) EXPECT_EQ(area[i], '#') << i;
}

}  // namespace
