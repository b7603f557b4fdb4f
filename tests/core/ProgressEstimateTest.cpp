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
    std::optional<seconds> left;
  };
  const Case cases[] = {
      {0, 100, 5000ms, std::nullopt},  // no pace yet
      {1, 0, 5000ms, std::nullopt},
      {10, 100, 5000ms, 45s},
      {1, 3, 1001ms, 3s},  // 2.002 s rounds up
      {99, 100, 99000ms, 1s},
      {100, 100, 99000ms, 0s},
      {120, 100, 99000ms, 0s},
      {2048, 4096, 24min, 24min},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemainingTime(c.done, c.total, c.elapsed), c.left)
        << c.done << " of " << c.total << " in " << c.elapsed.count() << " ms";
  }
}

TEST(ClockText, ShowsMinutesAndSecondsAndHoursWhenThereAreAny) {
  EXPECT_EQ(ClockText(0s), "0:00");
  EXPECT_EQ(ClockText(7s), "0:07");
  EXPECT_EQ(ClockText(161s), "2:41");
  EXPECT_EQ(ClockText(3725s), "1:02:05");
  EXPECT_EQ(ClockText(-5s), "0:00");
}

}  // namespace
}  // namespace qnf
