// Linux only: this program carries its own readdir, which the C++ library's directory listing
// reaches before the C library's, so that a test can make a listing fail part-way. Running as
// root, no permission could make the folder unreadable.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/ScratchFolder.h"
#include "trace/PortTrace.h"
#include "window/CommandTraces.h"

namespace {

// Entries readdir still hands out before it fails once with EIO; negative: it never fails.
std::atomic<int> EntriesBeforeFailure{-1};
std::atomic<int> FailuresGiven{0};

}  // namespace

extern "C" dirent* readdir(DIR* dir) {
  using Readdir = dirent* (*)(DIR*);
  static const auto real = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir"));
  int left = EntriesBeforeFailure.load();
  while (left >= 0 && !EntriesBeforeFailure.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) {
    ++FailuresGiven;
    errno = EIO;
    return nullptr;
  }
  return real(dir);
}

namespace {

namespace fs = std::filesystem;

// A trace folder of its own, holding old traces from another day, removed at the end.
struct TraceFolder {
  TraceFolder() {
    std::string name = (fs::temp_directory_path() / "trace-prune-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    Path = name;
    for (int i = 0; i < kOldTraces; ++i) {
      Old.push_back(Path / ("20000101-000000-00" + std::to_string(i) + "-version.log"));
      std::ofstream(Old.back()) << "an old command's trace\n";
    }
  }
  ~TraceFolder() {
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
  TraceFolder(const TraceFolder&) = delete;
  TraceFolder& operator=(const TraceFolder&) = delete;

  std::vector<fs::path> Traces() const {
    std::vector<fs::path> traces;
    for (const auto& entry : fs::directory_iterator(Path)) traces.push_back(entry.path());
    return traces;
  }

  static constexpr int kOldTraces = 5;
  fs::path Path;
  std::vector<fs::path> Old;
};

std::string Text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

const TraceHeader kHeader{"version", "", std::nullopt, std::nullopt, "127.0.0.1", false, "ENTR"};
const TraceOutcome kOutcome{"version-shown", "1.3.40", ""};

// A command's trace as the engine writes it into the file the folder named.
void WriteTrace(const fs::path& path, const std::string& note) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  TPortTrace trace(file);
  trace.Begin(kHeader);
  trace.Note(note);
  trace.End(kOutcome);
}

// One command's trace from its name to the pruning after it.
fs::path TraceACommand(qnf::window::TCommandTraces& traces, const std::string& note) {
  const std::optional<fs::path> path = traces.Next(kHeader.Command);
  if (!path) return {};
  WriteTrace(*path, note);
  traces.Done();
  return *path;
}
constexpr int kKept = 3;

// A folder whose listing fails, at once or part-way, neither throws out of the window's thread nor
// costs the command its trace; once it lists again, the traces are pruned as ever.
TEST(TracePrune, AListingThatFailsCostsNeitherTheCommandNorItsTrace) {
  struct Case {
    const char* name;
    bool whileStarting;  // else while finishing, when the trace's size is known
    int entriesBeforeFailure;
  };
  // Five entries in, the listing is past its first entry whatever the order of "." and "..":
  // the failure falls in a step from one entry to the next.
  const Case cases[] = {
      {"part-way, while starting", true, 5},
      {"part-way, while finishing", false, 5},
      {"at the first entry, while starting", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TraceFolder folder;
    FailuresGiven = 0;
    {
      qnf::window::TCommandTraces traces(folder.Path, kKept);
      if (c.whileStarting) EntriesBeforeFailure = c.entriesBeforeFailure;
      std::optional<fs::path> named;
      EXPECT_NO_THROW(named = traces.Next(kHeader.Command));
      ASSERT_TRUE(named);
      WriteTrace(*named, "the command ran");
      if (!c.whileStarting) EntriesBeforeFailure = c.entriesBeforeFailure;
      EXPECT_NO_THROW(traces.Done());
      EntriesBeforeFailure = -1;
      // The listing did fail: this program's readdir is the one the library reached.
      EXPECT_EQ(FailuresGiven, 1);
      const fs::path first = traces.LastPath();
      const std::string text = Text(first);
      EXPECT_NE(text.find("the command ran"), std::string::npos) << text;
      EXPECT_NE(text.find("outcome version-shown"), std::string::npos) << text;

      // A later name than the first's: the names tell the time to the millisecond.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      TraceACommand(traces, "again");
      const std::vector<fs::path> left = folder.Traces();
      EXPECT_EQ(left.size(), std::size_t{kKept});
      for (const fs::path& kept : {first, traces.LastPath(), folder.Old.back()}) {
        EXPECT_NE(std::find(left.begin(), left.end(), kept), left.end()) << kept;
      }
    }
  }
}

// The newest traces stay, as many as the limit on their number and on their bytes allows.
TEST(CommandTraceFolder, KeepsOnlyTheNewest) {
  using qnf::window::TCommandTraces;
  struct Case {
    const char* name;
    int count;  // traces made
    int kept = TCommandTraces::kKept;
    std::uintmax_t keptBytes;
    std::size_t noteBytes;  // each trace's own bulk
    int expectKept;
  };
  const Case cases[] = {
      {.name = "fifty, by number",
       .count = 52,
       .keptBytes = TCommandTraces::kKeptBytes,
       .noteBytes = 0,
       .expectKept = 50},
      {.name = "two, by size", .count = 5, .keptBytes = 25000, .noteBytes = 10000, .expectKept = 2},
      {.name = "one larger than the limit, alone",
       .count = 3,
       .keptBytes = 5000,
       .noteBytes = 10000,
       .expectKept = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder folder;
    std::vector<fs::path> made;
    {
      TCommandTraces traces(folder.Path(), c.kept, c.keptBytes);
      for (int i = 0; i < c.count; ++i) {
        // The names tell the traces' order by their milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        made.push_back(TraceACommand(traces, std::string(c.noteBytes, 'x')));
      }
    }
    int left = 0;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      left += entry.is_regular_file() && entry.path().extension() == ".log";
    }
    EXPECT_EQ(left, c.expectKept);
    for (std::size_t i = 0; i < made.size(); ++i) {
      const bool newest = i + static_cast<std::size_t>(c.expectKept) >= made.size();
      EXPECT_EQ(fs::exists(made[i]), newest) << i;
    }
  }
}

}  // namespace
