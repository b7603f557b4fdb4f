/*
 * Pins what StripEchoBytes returns and what it leaves in the buffer when a command's echo precedes
 * the received bytes. With echo on, the result is RecvLen minus CmdLen, held within the int32
 * range, and the remaining bytes move to the front. Bytes behind the moved block keep their old
 * values: 12 received with a 4-byte command gives 8, and "EFGH" still stands after "ABCDEFGH".
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "protocol/EchoStrip.h"

namespace {

// The text may be at most 16 bytes, as std::copy does not check the array's end.
std::array<std::uint8_t, 16> Filled(const std::string& text) {
  std::array<std::uint8_t, 16> buf;
  buf.fill('#');
  std::copy(text.begin(), text.end(), buf.begin());
  return buf;
}

TEST(StripEcho, RemovesTheEchoOnlyWhenTheLinkEchoes) {
  struct Case {
    bool Echo;
    std::int32_t CmdLen, RecvLen, Expected;
    std::string Before, After;  // the buffer's bytes
  };
  // clang-format off
  const Case cases[] = {
      {.Echo = false, .CmdLen = 4, .RecvLen = 12, .Expected = 12,
       .Before = ":e1\rABCDEFGH", .After = ":e1\rABCDEFGH####"},
      {.Echo = true,  .CmdLen = 4, .RecvLen = 12, .Expected = 8,
       .Before = ":e1\rABCDEFGH", .After = "ABCDEFGHEFGH####"},
      {.Echo = true,  .CmdLen = 3, .RecvLen = 0,  .Expected = -3,
       .Before = "",             .After = "################"},
      {.Echo = true,  .CmdLen = 4, .RecvLen = 4,  .Expected = 0,
       .Before = ":e1\r",         .After = ":e1\r############"},
      {.Echo = true,  .CmdLen = 3, .RecvLen = 5,  .Expected = 2,
       .Before = "I1.@.",        .After = "@..@.###########"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto buf = Filled(c.Before);
    EXPECT_EQ(qnf::StripEchoBytes(buf, c.Echo, c.CmdLen, c.RecvLen), c.Expected) << c.Before;
    EXPECT_EQ(std::string(buf.begin(), buf.end()), c.After) << c.Before;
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
  // The lengths may exceed the 16-byte span or be negative. Here kMax - kMin would be 4294967295,
  // so the result stops at kMax.
  EXPECT_EQ(qnf::StripEchoBytes(inner, true, kMin, kMax), kMax);
  EXPECT_EQ(qnf::StripEchoBytes(inner, true, kMax, kMin), kMin);
  for (int i : {0, 1, 2, 3, 20, 21, 22, 23}) EXPECT_EQ(area[i], '#') << i;
}

}  // namespace
