#include "bench/WakeCost.h"

#include <QApplication>
#include <QLineEdit>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "shell/uMainForm.h"
#include "update/BlockEncoding.h"

namespace qnf::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 20;
constexpr auto kPause = 200ms;  // the pause before each block's reply is read, types 5 and 6

std::int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Average CPU time of `step` in microseconds, with `pause` before each round.
double AverageUs(std::chrono::milliseconds pause, const std::function<void(int)>& step) {
  std::int64_t total = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::this_thread::sleep_for(pause);
    const std::int64_t before = ThreadCpuNs();
    step(round);
    total += ThreadCpuNs() - before;
  }
  return static_cast<double>(total) / 1e3 / kRounds;
}

}  // namespace

void PrintWakeCost() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "update-bench";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  TfUpdate window;
  fUpdate = &window;
  window.show();
  // A status text as the window takes it from the engine: set, then painted.
  const auto show = [&](const QString& text) {
    window.SetStatusText(text);
    QCoreApplication::processEvents();
  };
  show("0% of MCU 1");
  // No caret blinks in this window, so that letting messages through repaints nothing by itself.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();

  int shown = 0;
  const auto newProgress = [&](int) { show(QString("%1% of MCU 1").arg(++shown % 100)); };
  const auto sameText = [&](int) { show(window.StatusText()); };
  const double repaintWarm = AverageUs(0ms, newProgress);
  const double repaintWoken = AverageUs(kPause, newProgress);
  const double idleWarm = AverageUs(0ms, sameText);
  const double idleWoken = AverageUs(kPause, sameText);
  // During programming the address box keeps the focus, and Qt repaints it for every blink of
  // its caret, every half second.
  const auto caretBlink = [&](int) { window.eIPAddress->repaint(); };
  const double caretWarm = AverageUs(0ms, caretBlink);
  const double caretWoken = AverageUs(kPause, caretBlink);
  // Pure computation of the tool: one type-6 block, encoded with its checksum.
  std::string command;
  const auto encodeBlock = [&](int round) {
    BuildBlock(6, window.Engine.DataBuffer, 512 * (round + 1), command);
  };
  const double encodeWarm = AverageUs(0ms, encodeBlock);
  const double encodeWoken = AverageUs(kPause, encodeBlock);
  std::printf(
      "this machine, CPU time back to back / right after a %lld ms pause:\n"
      "  a new progress text with its repaint  %7.1f / %7.1f us\n"
      "  the same text (nothing to repaint)    %7.1f / %7.1f us\n"
      "  a repaint of the address box (caret)  %7.1f / %7.1f us\n"
      "  encoding a type-6 block               %7.1f / %7.1f us\n",
      static_cast<long long>(kPause.count()), repaintWarm, repaintWoken, idleWarm, idleWoken,
      caretWarm, caretWoken, encodeWarm, encodeWoken);
  fUpdate = nullptr;
}

}  // namespace qnf::bench
