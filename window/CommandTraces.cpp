#include "window/CommandTraces.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <vector>

#include "platform/LocalTime.h"

namespace qnf::window {
namespace {

constexpr std::string_view kTraceSuffix = ".log";

}  // namespace

std::string TraceFileName(std::string_view command) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::tm local = LocalTime(system_clock::to_time_t(now));
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return std::string(stamp) + '-' + std::string(command) + std::string(kTraceSuffix);
}

std::optional<std::filesystem::path> TCommandTraces::Next(std::string_view command) {
  {
    std::lock_guard lock(PathLock);
    Path.clear();
  }
  std::error_code failed;
  std::filesystem::create_directories(Folder, failed);
  if (failed) return std::nullopt;
  const std::filesystem::path path = Folder / TraceFileName(command);
  {
    std::lock_guard lock(PathLock);
    Path = path;
  }
  DropOldest();
  return path;
}

void TCommandTraces::Unwritten() {
  std::lock_guard lock(PathLock);
  Path.clear();
}

void TCommandTraces::DropOldest() const {
  // Pruning runs on the window's thread, where nothing may throw: every step takes an error_code.
  // A listing cut short is still pruned: no trace is further back among those listed than among
  // all of them, so whatever goes would have gone anyway.
  std::vector<std::filesystem::path> traces;
  std::error_code listing;
  std::filesystem::directory_iterator it(Folder, listing);
  for (; !listing && it != std::filesystem::directory_iterator(); it.increment(listing)) {
    std::error_code unread;
    if (it->is_regular_file(unread) && it->path().extension() == kTraceSuffix)
      traces.push_back(it->path());
  }
  std::error_code failed;
  // Newest first: the names begin with the time.
  std::sort(traces.begin(), traces.end(),
            [](const auto& a, const auto& b) { return a.filename() > b.filename(); });
  int kept = 0;
  std::uintmax_t keptBytes = 0;
  bool full = false;
  for (const auto& trace : traces) {
    const std::uintmax_t size = std::filesystem::file_size(trace, failed);
    const std::uintmax_t bytes = failed ? 0 : size;
    // The newest always stays, as it may be the running command's own; once one is too many,
    // every older one goes as well, so that what is kept is always the newest.
    full = full || (kept > 0 && (kept >= Kept || keptBytes + bytes > KeptBytes));
    if (full) {
      std::filesystem::remove(trace, failed);
      continue;
    }
    ++kept;
    keptBytes += bytes;
  }
}

}  // namespace qnf::window
