/*
 * Estimates the time left from the average pace so far and formats times as clock text; both
 * functions are stateless.
 */
#include "update/ProgressEstimate.h"

#include <cstdio>

namespace qnf {

std::optional<std::chrono::seconds> RemainingTime(int done, int total,
                                                  std::chrono::steady_clock::duration elapsed) {
  if (done <= 0 || total <= 0 || elapsed.count() < 0) return std::nullopt;
  if (done >= total) return std::chrono::seconds(0);
  // With 30 of 100 blocks done in 10 seconds, the remaining 70 need about 23.3 seconds, which is
  // returned as 24. The guards above rule out a division by zero.
  const double perBlock = std::chrono::duration<double>(elapsed).count() / done;
  const double left = perBlock * (total - done);
  // Rounded up: "0:00 left" while blocks remain would be a promise not kept.
  return std::chrono::seconds(static_cast<std::int64_t>(left) +
                              (left > static_cast<std::int64_t>(left) ? 1 : 0));
}

std::string ClockText(std::chrono::seconds time) {
  // Negative times show as "0:00". 3725 seconds gives "1:02:05", and 65 seconds gives "1:05",
  // without an hours field.
  const long long total = time.count() < 0 ? 0 : static_cast<long long>(time.count());
  const long long hours = total / 3600;
  const long long minutes = total / 60 % 60;
  const long long seconds = total % 60;
  char text[32];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, seconds);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", minutes, seconds);
  }
  return text;
}

}  // namespace qnf
