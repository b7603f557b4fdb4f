#include "bench/ToolRun.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "shell/uMainForm.h"
#include "support/CommandWait.h"
#include "support/MessageBoxCatcher.h"
#include "transport/ComPort.h"

namespace qnf::bench {
namespace {

constexpr auto kUpdateComplete = "Update Complete. Turn off power.";
constexpr auto kLoopbackAddress = "127.0.0.1";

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

}  // namespace

ToolRunResult RunToolUpdate(const ToolRunRequest& request) {
  if (request.TimeLimitSeconds > 0) alarm(request.TimeLimitSeconds);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "update-bench";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);

  MessageBoxCatcher boxes;
  // On the heap, as the tool's own start-up makes it: the window carries the 1 MiB image buffer.
  const auto owned = std::make_unique<TfUpdate>();
  TfUpdate& window = *owned;
  fUpdate = &window;
  // Loopback only, before anything could start a detection.
  window.eIPAddress->setText(kLoopbackAddress);
  UDPPort.Host = kLoopbackAddress;
  window.cbUsingVeldrisWiFiDongle->setChecked(request.DongleTicked);
  window.ePGMFileName->setText(QString::fromStdString(request.ImagePath));
  window.show();
  QCoreApplication::processEvents();

  ToolRunResult result;
  // Each accepted block sets one progress text, so the thread's CPU time between the first and
  // the last of them belongs to the transfer of the blocks in between.
  std::int64_t firstProgressCpu = -1;
  std::int64_t lastProgressCpu = -1;
  QObject::connect(&window, &TfUpdate::StatusChanged, [&](const QString& text) {
    if (!text.contains(QLatin1String(" of MCU "))) return;
    lastProgressCpu = ThreadCpuNs();
    if (firstProgressCpu < 0) {
      firstProgressCpu = lastProgressCpu;
    } else {
      ++result.TransferBlocks;
    }
  });
  result.RssBeforeKiB = StatusKiB("VmRSS:");
  const std::int64_t threadCpu = ThreadCpuNs();
  const std::int64_t processCpu = ProcessCpuNs();
  const auto started = std::chrono::steady_clock::now();
  window.btPGMLoad->click();
  WaitUntilIdle(window, std::chrono::hours(1));
  const auto ended = std::chrono::steady_clock::now();
  result.ThreadCpuNs = ThreadCpuNs() - threadCpu;
  result.ProcessCpuNs = ProcessCpuNs() - processCpu;
  result.PeakRssKiB = PeakRssKiB();
  result.TransferCpuNs = lastProgressCpu - firstProgressCpu;
  result.WallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(ended - started).count();

  result.Status = window.StatusText().toStdString();
  QStringList shown;
  for (const CapturedBox& box : boxes.boxes()) shown << box.title + ": " + box.text;
  result.Boxes = shown.join(" | ").toStdString();
  result.Completed = boxes.boxes().empty() && result.Status == kUpdateComplete;
  fUpdate = nullptr;
  return result;
}

std::string FormatResult(const ToolRunResult& r) {
  std::ostringstream out;
  out << "completed=" << (r.Completed ? 1 : 0) << "\twall_ns=" << r.WallNs
      << "\tthread_cpu_ns=" << r.ThreadCpuNs << "\tprocess_cpu_ns=" << r.ProcessCpuNs
      << "\ttransfer_cpu_ns=" << r.TransferCpuNs << "\ttransfer_blocks=" << r.TransferBlocks
      << "\trss_before_kib=" << r.RssBeforeKiB << "\tpeak_rss_kib=" << r.PeakRssKiB
      << "\tstatus=" << OneLine(r.Status) << "\tboxes=" << OneLine(r.Boxes);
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
  const char* numbers[] = {"completed",       "wall_ns",         "thread_cpu_ns",  "process_cpu_ns",
                           "transfer_cpu_ns", "transfer_blocks", "rss_before_kib", "peak_rss_kib"};
  for (const char* key : numbers) {
    if (!fields.contains(key)) return false;
  }
  try {
    r.Completed = std::stoll(fields["completed"]) == 1;
    r.WallNs = std::stoll(fields["wall_ns"]);
    r.ThreadCpuNs = std::stoll(fields["thread_cpu_ns"]);
    r.ProcessCpuNs = std::stoll(fields["process_cpu_ns"]);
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
