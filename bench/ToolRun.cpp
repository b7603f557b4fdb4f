#include "bench/ToolRun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>

#include "qt-window/support/CommandWait.h"
#include "qt-window/support/MessageBoxCatcher.h"
#include "shell/WindowSettings.h"
#include "shell/uMainForm.h"
#include "support/PrivateUserFolders.h"
#include "transport/ComPort.h"

namespace qnf::bench {
namespace {

constexpr auto kUpdateComplete = "Update Complete. Turn off power.";
constexpr auto kLoopbackAddress = "127.0.0.1";
constexpr std::string_view kProgressMark = " of MCU ";
// The window's thread handles this timer's ticks between everything else it does, so a late tick
// marks a stretch in which it handled nothing: no input, no paint.
constexpr std::chrono::milliseconds kFreezeTick{5};

std::int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

std::int64_t ProcessCpuNs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ns = [](const timeval& t) {
    return std::int64_t{t.tv_sec} * 1'000'000'000 + std::int64_t{t.tv_usec} * 1000;
  };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Where the time of the thread that makes it goes: its CPU time and, from the scheduler's
// statistics, the time it was ready to run but waited for a CPU. Tells a freeze of the tool's own
// making from one the machine imposed.
class ThreadTimes {
 public:
  using Clock = std::chrono::steady_clock;
  struct Sample {
    Clock::time_point At;
    std::int64_t CpuNs = 0;
    std::int64_t QueuedNs = -1;  // -1: the kernel keeps no scheduler statistics
  };

  ThreadTimes() : Schedstat(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
  ~ThreadTimes() {
    if (Schedstat >= 0) close(Schedstat);
  }
  ThreadTimes(const ThreadTimes&) = delete;
  ThreadTimes& operator=(const ThreadTimes&) = delete;

  // On the thread that made this object.
  Sample Now() const {
    Sample sample{Clock::now(), ThreadCpuNs()};
    std::array<char, 96> text{};
    // "<ns on the CPU> <ns waiting for a CPU> <time slices>"
    if (Schedstat >= 0 && pread(Schedstat, text.data(), text.size() - 1, 0) > 0) {
      long long running = 0;
      long long queued = 0;
      if (std::sscanf(text.data(), "%lld %lld", &running, &queued) == 2) sample.QueuedNs = queued;
    }
    return sample;
  }

 private:
  int Schedstat;
};

std::int64_t SinceEpochNs(ThreadTimes::Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// The longest gap between samples, with the thread's CPU time and queueing within it.
struct LongestGap {
  std::int64_t Ns = 0;
  std::int64_t RanNs = 0;
  std::int64_t QueuedNs = -1;
  std::int64_t FromNs = 0;  // since the clock's epoch
  std::int64_t ToNs = 0;

  void Note(const ThreadTimes::Sample& from, const ThreadTimes::Sample& to) {
    const std::int64_t gap =
        std::chrono::duration_cast<std::chrono::nanoseconds>(to.At - from.At).count();
    if (gap <= Ns) return;
    Ns = gap;
    FromNs = SinceEpochNs(from.At);
    ToNs = SinceEpochNs(to.At);
    RanNs = to.CpuNs - from.CpuNs;
    QueuedNs = from.QueuedNs >= 0 && to.QueuedNs >= 0 ? to.QueuedNs - from.QueuedNs : -1;
  }
};

// A figure of /proc/self/status, in KiB.
std::int64_t StatusKiB(const std::string& wanted) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == wanted) {
      std::int64_t kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

// The kernel folds its per-thread page counts into these figures in batches, so each may lag
// the other by a little; the peak is the largest of them.
std::int64_t PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return std::max({std::int64_t{usage.ru_maxrss}, StatusKiB("VmHWM:"), StatusKiB("VmRSS:")});
}

// Values travel on one line of tab-separated pairs.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// The tool's window, noting the CPU time of the engine's thread at each progress text: the engine
// calls ShowStatus on its own thread, so the clock read there is that thread's. Read the figures
// only once the command has ended, when that thread has been joined.
class MeteredWindow : public TfUpdate {
 public:
  std::int64_t FirstProgressCpuNs = -1;
  std::int64_t LastProgressCpuNs = -1;
  std::int64_t ProgressTexts = 0;

  void ShowStatus(std::string_view text) override {
    if (text.find(kProgressMark) != std::string_view::npos) {
      LastProgressCpuNs = ThreadCpuNs();
      if (FirstProgressCpuNs < 0) FirstProgressCpuNs = LastProgressCpuNs;
      ++ProgressTexts;
    }
    TfUpdate::ShowStatus(text);
  }
};

}  // namespace

ToolRunResult RunToolUpdate(const ToolRunRequest& request) {
  if (request.TimeLimitSeconds > 0) alarm(request.TimeLimitSeconds);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "update-bench";
  char* argv[] = {name, nullptr};
  // Settings and traces go to a folder of the run's own, not the user's.
  const PrivateUserFolders folders;
  QApplication application(argc, argv);
  // The click is timed to the update's end: a window that went on to watch the power cycle
  // would stay busy for minutes and be ended by the alarm before it gave any figure.
  QtSettingsStore().Write(qnf::window::kConfirmSecondsKey, "0");

  MessageBoxCatcher boxes;
  // On the heap, as the tool's own start-up makes it: the window carries the 1 MiB image buffer.
  const auto owned = std::make_unique<MeteredWindow>();
  MeteredWindow& window = *owned;
  // Loopback only, before anything could start a detection.
  window.eIPAddress->setText(kLoopbackAddress);
  window.cbUsingVeldrisWiFiDongle->setChecked(request.DongleTicked);
  window.ePGMFileName->setText(QString::fromStdString(request.ImagePath));
  window.show();
  QCoreApplication::processEvents();

  ToolRunResult result;
  const ThreadTimes windowTimes;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(kFreezeTick);
  ThreadTimes::Sample lastTick;
  LongestGap freeze;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const ThreadTimes::Sample now = windowTimes.Now();
    freeze.Note(lastTick, now);
    lastTick = now;
  });

  result.RssBeforeKiB = StatusKiB("VmRSS:");
  ticker.start();
  const std::int64_t processCpu = ProcessCpuNs();
  const ThreadTimes::Sample started = windowTimes.Now();
  lastTick = started;
  window.btPGMLoad->click();
  WaitUntilIdle(window, std::chrono::hours(1));
  const ThreadTimes::Sample ended = windowTimes.Now();
  result.ProcessCpuNs = ProcessCpuNs() - processCpu;
  result.WindowCpuNs = ended.CpuNs - started.CpuNs;
  ticker.stop();
  freeze.Note(lastTick, ended);
  result.LongestFreezeNs = freeze.Ns;
  result.FreezeRanNs = freeze.RanNs;
  result.FreezeQueuedNs = freeze.QueuedNs;
  result.FreezeFromNs = freeze.FromNs;
  result.FreezeToNs = freeze.ToNs;
  result.PeakRssKiB = PeakRssKiB();
  result.TransferCpuNs = window.LastProgressCpuNs - window.FirstProgressCpuNs;
  result.TransferBlocks = std::max<std::int64_t>(window.ProgressTexts - 1, 0);
  result.WallNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(ended.At - started.At).count();

  result.Status = window.StatusText().toStdString();
  QStringList shown;
  for (const CapturedBox& box : boxes.boxes()) shown << box.title + ": " + box.text;
  result.Boxes = shown.join(" | ").toStdString();
  result.Completed = boxes.boxes().empty() && result.Status == kUpdateComplete;
  return result;
}

std::string FormatResult(const ToolRunResult& r) {
  std::ostringstream out;
  out << "completed=" << (r.Completed ? 1 : 0) << "\twall_ns=" << r.WallNs
      << "\twindow_cpu_ns=" << r.WindowCpuNs << "\tprocess_cpu_ns=" << r.ProcessCpuNs
      << "\tlongest_freeze_ns=" << r.LongestFreezeNs << "\tfreeze_ran_ns=" << r.FreezeRanNs
      << "\tfreeze_queued_ns=" << r.FreezeQueuedNs << "\tfreeze_from_ns=" << r.FreezeFromNs
      << "\tfreeze_to_ns=" << r.FreezeToNs << "\ttransfer_cpu_ns=" << r.TransferCpuNs
      << "\ttransfer_blocks=" << r.TransferBlocks << "\trss_before_kib=" << r.RssBeforeKiB
      << "\tpeak_rss_kib=" << r.PeakRssKiB << "\tstatus=" << OneLine(r.Status)
      << "\tboxes=" << OneLine(r.Boxes);
  return out.str();
}

bool ParseResult(const std::string& line, ToolRunResult& r) {
  std::map<std::string, std::string> fields;
  std::istringstream in(line);
  std::string pair;
  while (std::getline(in, pair, '\t')) {
    const auto eq = pair.find('=');
    if (eq != std::string::npos) fields[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  const char* numbers[] = {"completed",        "wall_ns",           "window_cpu_ns",
                           "process_cpu_ns",   "longest_freeze_ns", "freeze_ran_ns",
                           "freeze_queued_ns", "freeze_from_ns",    "freeze_to_ns",
                           "transfer_cpu_ns",  "transfer_blocks",   "rss_before_kib",
                           "peak_rss_kib"};
  for (const char* key : numbers) {
    if (!fields.contains(key)) return false;
  }
  try {
    r.Completed = std::stoll(fields["completed"]) == 1;
    r.WallNs = std::stoll(fields["wall_ns"]);
    r.WindowCpuNs = std::stoll(fields["window_cpu_ns"]);
    r.ProcessCpuNs = std::stoll(fields["process_cpu_ns"]);
    r.LongestFreezeNs = std::stoll(fields["longest_freeze_ns"]);
    r.FreezeRanNs = std::stoll(fields["freeze_ran_ns"]);
    r.FreezeQueuedNs = std::stoll(fields["freeze_queued_ns"]);
    r.FreezeFromNs = std::stoll(fields["freeze_from_ns"]);
    r.FreezeToNs = std::stoll(fields["freeze_to_ns"]);
    r.TransferCpuNs = std::stoll(fields["transfer_cpu_ns"]);
    r.TransferBlocks = std::stoll(fields["transfer_blocks"]);
    r.RssBeforeKiB = std::stoll(fields["rss_before_kib"]);
    r.PeakRssKiB = std::stoll(fields["peak_rss_kib"]);
  } catch (const std::exception&) {
    return false;
  }
  r.Status = fields["status"];
  r.Boxes = fields["boxes"];
  return true;
}

}  // namespace qnf::bench
