// Many consecutive updates through one window that stays open, against a fresh simulated
// controller each time: every update must succeed, and the process must not gather descriptors,
// threads or memory on the way.
//   update_soak [updates]     default 200; the first few warm up and are not judged
// Exits 1 when an update fails, or when after the warm-up the open descriptors or the threads grew
// or the resident set grew by more than 1 MiB.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qt-window/support/CommandWait.h"
#include "qt-window/support/MessageBoxCatcher.h"
#include "shell/WindowSettings.h"
#include "shell/uMainForm.h"
#include "simulator/ControllerSimulator.h"
#include "support/ImageFiles.h"
#include "support/PrivateUserFolders.h"

// The soak's own code is built without the sanitizers even in their build, which says so.
#if defined(QNF_SANITIZED_BUILD) || defined(__SANITIZE_ADDRESS__)
#define QNF_SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QNF_SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

using namespace std::chrono;

constexpr int kDefaultUpdates = 200;
constexpr int kWarmUpUpdates = 5;
constexpr long kRssGrowthLimitKiB = 1024;
constexpr seconds kUpdateLimit{60};
constexpr auto kComplete = "Update Complete. Turn off power.";
// AddressSanitizer keeps freed memory in quarantine, so there the resident set only grows.
#ifdef QNF_SOAK_UNDER_ASAN
constexpr bool kRssJudged = false;
#else
constexpr bool kRssJudged = true;
#endif

// The one-MCU type-1 profile of controller code 0x1A through an echoing link, which answers the
// echo probe at once: a 0x5000-byte image, programmed in 16-byte blocks from 0x200.
constexpr std::size_t kFileLength = 0x5000;
constexpr std::size_t kFlashLength = 0x4000;
constexpr std::size_t kStart = 0x200;
constexpr std::size_t kIdAddress = 2;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kDataBlocks = 5;

struct Figures {
  long descriptors;
  long threads;
  long rssKiB;
};

long EntriesIn(const char* folder) {
  return static_cast<long>(std::distance(std::filesystem::directory_iterator(folder),
                                         std::filesystem::directory_iterator()));
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

// What each open descriptor points at ("socket:[...]", "anon_inode:[eventfd]", a path).
std::multiset<std::string> DescriptorTargets() {
  std::multiset<std::string> targets;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(fd.path(), ec);
    if (!ec) targets.insert(target.string());
  }
  return targets;
}

// Names the kinds of descriptors that `later` holds beyond `earlier`.
void PrintNewDescriptors(const char* when, const std::multiset<std::string>& earlier,
                         const std::multiset<std::string>& later) {
  std::vector<std::string> added;
  std::set_difference(later.begin(), later.end(), earlier.begin(), earlier.end(),
                      std::back_inserter(added));
  if (added.empty()) return;
  std::printf("descriptors opened %s:", when);
  for (std::string& target : added) {
    // Socket and pipe numbers change from one to the next; their kind is what tells.
    if (const auto at = target.find(":["); at != std::string::npos && target[0] != 'a') {
      target.resize(at);
    }
    std::printf(" %s", target.c_str());
  }
  std::printf("\n");
}

Figures Measure() {
  // The directory iterator's own descriptor is counted every time alike.
  return {EntriesIn("/proc/self/fd"), EntriesIn("/proc/self/task"), ResidentKiB()};
}

void Print(const char* when, int updates, const Figures& f) {
  std::printf("%-18s after %4d updates: %3ld descriptors, %3ld threads, VmRSS %7ld KiB\n", when,
              updates, f.descriptors, f.threads, f.rssKiB);
  std::fflush(stdout);
}

qnf::sim::SimulatorConfig Controller() {
  qnf::sim::SimulatorConfig config;
  config.WakeReply = ".";
  config.Echo = true;
  config.ModelByte = 0x1A;
  config.VersionReply = qnf::sim::VersionReplyFor("01031A");
  config.LoaderType = 1;
  config.StartOffset = kStart;
  config.FlashSize = kFlashLength;
  return config;
}

// What the flash holds after the image: type-1 boot loaders never see 0xFF at odd addresses.
std::vector<std::uint8_t> ExpectedFlash(const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> flash(kFlashLength, 0xFF);
  for (std::size_t i = kStart; i < kStart + kDataBlocks * kBlockSize; ++i) {
    flash[i] = (i % 2 == 1 && image[i] == 0xFF) ? 0x3F : image[i];
  }
  return flash;
}

// One update with the window as the user drives it; an empty string when it succeeded.
std::string Update(TfUpdate& window, MessageBoxCatcher& boxes, const ImageFiles& images,
                   const std::vector<std::uint8_t>& expected) {
  qnf::sim::ControllerSimulator sim(Controller());
  window.SetControllerPort(sim.Start());
  boxes.Clear();
  window.btPGMLoad->click();
  if (!WaitUntilIdle(window, kUpdateLimit)) return "the update did not end";
  sim.Stop();
  if (!boxes.boxes().empty()) return "a box: " + boxes.texts().join("|").toStdString();
  if (window.StatusText() != kComplete) {
    return "status \"" + window.StatusText().toStdString() + '"';
  }
  if (sim.Flash(1) != expected) return "the flash differs from the image";
  if (sim.Mcu(1).Finishes != 1) return "no finish";
  if (window.Engine.PortOpen()) return "the port is open";
  if (images.OpenInFolder() != 0) return "the image file is open";
  if (!window.btVersion->isEnabled() || !window.btPGMLoad->isEnabled()) {
    return "the controls are disabled";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const PrivateUserFolders folders;
  QApplication application(argc, argv);
  const int updates = argc > 1 ? std::atoi(argv[1]) : kDefaultUpdates;
  if (updates < 2) {
    std::fprintf(stderr, "usage: update_soak [updates]   (at least 2)\n");
    return 2;
  }
  const int warmUp = std::min(kWarmUpUpdates, updates / 2);

  ImageFiles images;
  const auto image =
      MostlyErasedImage(kFileLength, kStart, kDataBlocks * kBlockSize, kIdAddress, 0x02);
  const auto expected = ExpectedFlash(image);
  const std::string path = images.Write("soak.QNF", image);

  MessageBoxCatcher boxes;
  // One update after another, each judged by its own outcome: no watching of a power cycle.
  QtSettingsStore().Write(qnf::window::kConfirmSecondsKey, "0");
  TfUpdate window;
  // Never the shipped default: loopback only.
  window.eIPAddress->setText("127.0.0.1");
  window.ePGMFileName->setText(QString::fromStdString(path));
  window.show();
  QCoreApplication::processEvents();

  const Figures before = Measure();
  const auto openBefore = DescriptorTargets();
  Print("before", 0, before);
  auto openWarm = openBefore;
  Figures warm = before;
  const auto start = steady_clock::now();
  auto warmStart = start;
  for (int n = 1; n <= updates; ++n) {
    const std::string failure = Update(window, boxes, images, expected);
    if (!failure.empty()) {
      std::printf("*** update %d failed: %s\n", n, failure.c_str());
      return 1;
    }
    if (n == warmUp) {
      warm = Measure();
      openWarm = DescriptorTargets();
      warmStart = steady_clock::now();
      Print("after warm-up", n, warm);
      PrintNewDescriptors("by the warm-up", openBefore, openWarm);
    } else if (n % 25 == 0 && n != updates) {
      Print("so far", n, Measure());
    }
  }
  const Figures end = Measure();
  Print("at the end", updates, end);
  PrintNewDescriptors("after the warm-up", openWarm, DescriptorTargets());
  const auto took = duration<double>(steady_clock::now() - start).count();
  const auto measured = duration<double>(steady_clock::now() - warmStart).count();
  std::printf("%d updates in %.1f s, %.3f s each after the warm-up\n", updates, took,
              measured / (updates - warmUp));
  std::printf("growth after the warm-up: %+ld descriptors, %+ld threads, VmRSS %+ld KiB%s\n",
              end.descriptors - warm.descriptors, end.threads - warm.threads,
              end.rssKiB - warm.rssKiB, kRssJudged ? "" : " (not judged under AddressSanitizer)");

  bool grew = false;
  if (end.descriptors > warm.descriptors) {
    std::printf("*** open descriptors grew\n");
    grew = true;
  }
  if (end.threads > warm.threads) {
    std::printf("*** threads grew\n");
    grew = true;
  }
  if (kRssJudged && end.rssKiB - warm.rssKiB > kRssGrowthLimitKiB) {
    std::printf("*** resident memory grew by more than %ld KiB\n", kRssGrowthLimitKiB);
    grew = true;
  }
  return grew ? 1 : 0;
}
