/*
 * Checks the time left, extrapolated from the blocks done so far, and how a number of seconds is
 * written as a clock.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "update/ProgressEstimate.h"

namespace qnf {
namespace {

using namespace std::chrono;

TEST(RemainingTime, GoesByThePaceOfTheBlocksDone) {
  struct Case {
    int done, total;
    milliseconds elapsed;
    // Empty without a block done or a total. Otherwise elapsed * (total - done) / done, rounded
    // up: 10 of 100 in 5 s leaves 5 s * 90 / 10 = 45 s. A count past the total leaves 0 s.
    std::optional<seconds> left;
  };
  // clang-format off
  const Case cases[] = {
      {.done = 0,    .total = 100,  .elapsed = 5000ms,  .left = std::nullopt},  // no pace yet
      {.done = 1,    .total = 0,    .elapsed = 5000ms,  .left = std::nullopt},
      {.done = 10,   .total = 100,  .elapsed = 5000ms,  .left = 45s},
      {.done = 1,    .total = 3,    .elapsed = 1001ms,  .left = 3s},  // 2.002 s rounds up
      {.done = 99,   .total = 100,  .elapsed = 99000ms, .left = 1s},
      {.done = 100,  .total = 100,  .elapsed = 99000ms, .left = 0s},
      {.done = 120,  .total = 100,  .elapsed = 99000ms, .left = 0s},
      {.done = 2048, .total = 4096, .elapsed = 24min,   .left = 24min},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(RemainingTime(c.done, c.total, c.elapsed), c.left)
        << c.done << " of " << c.total << " in " << c.elapsed.count() << " ms";
  }
}

TEST(ClockText, ShowsMinutesAndSecondsAndHoursWhenThereAreAny) {
  EXPECT_EQ(ClockText(0s), "0:00");
  EXPECT_EQ(ClockText(7s), "0:07");
  EXPECT_EQ(ClockText(161s), "2:41");
  // 1 h, 2 min and 5 s: minutes are padded to two digits only after an hour.
  EXPECT_EQ(ClockText(3725s), "1:02:05");
  // A negative time is shown as zero, without a sign.
  EXPECT_EQ(ClockText(-5s), "0:00");
}

}  // namespace
}  // namespace qnf
