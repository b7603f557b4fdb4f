#pragma once

#include <ctime>

namespace qnf {

// The local calendar time of `time`; the re-entrant call, as the engine and the window each run
// on a thread of their own.
inline std::tm LocalTime(std::time_t time) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &time);
#else
  localtime_r(&time, &local);
#endif
  return local;
}

// The same in UTC.
inline std::tm UtcTime(std::time_t time) {
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &time);
#else
  gmtime_r(&time, &utc);
#endif
  return utc;
}

}  // namespace qnf
