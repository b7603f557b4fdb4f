#include "cli/ConsoleFrontEnd.h"

#include <algorithm>

#include "cli/Terminal.h"
#include "update/ProgressEstimate.h"

namespace qnf::cli {
namespace {

constexpr auto kErrorPrefix = "Error: ";
constexpr int kBarWidth = 30;
constexpr char kBarDone = '#';
constexpr char kBarToGo = '.';

}  // namespace

std::string StandardErrorText(std::string_view text) {
  std::string shown(text);
  if (!shown.empty() && static_cast<unsigned char>(shown.back()) > '.') shown += '.';
  return shown;
}

TConsoleFrontEnd::TConsoleFrontEnd(const Arguments& arguments, std::FILE* out, std::FILE* err,
                                   bool terminal)
    : Address(arguments.Address),
      Image(arguments.Image),
      Dongle(arguments.Dongle),
      Out(out),
      Err(err),
      Terminal(terminal) {}

void TConsoleFrontEnd::ShowStatus(std::string_view text) {
  std::lock_guard lock(Writing);
  // A cleared status line and a text shown again are no change worth a line.
  if (text == LastStatus) return;
  LastStatus.assign(text);
  if (BarRunning) {
    // The engine reports a block's progress text and then its share of the update; a text that
    // no share follows (a checksum error) is shown as a line of its own.
    ShowHeldStatus();
    HeldStatus.assign(text);
    return;
  }
  if (!text.empty()) Line(Out, text);
}

void TConsoleFrontEnd::ShowProgress(int done, int total) {
  if (!Terminal) return;
  std::lock_guard lock(Writing);
  if (!BarRunning) {
    BarRunning = true;
    BarStart = std::chrono::steady_clock::now();
  }
  // The bar shows what the progress text said.
  HeldStatus.clear();
  const std::string line = ProgressLine(done, total);
  if (!BarOnScreen || line != BarDrawn) {
    // Spaces cover the rest of a longer line drawn before.
    const std::size_t cover = BarDrawn.size() > line.size() ? BarDrawn.size() - line.size() : 0;
    Write(Out, "\r" + line + std::string(cover, ' '));
    BarDrawn = line;
    BarOnScreen = true;
  }
  if (done >= total) {
    LeaveProgressLine();
    BarRunning = false;
  }
}

std::string TConsoleFrontEnd::ProgressLine(int done, int total) const {
  const int percent = total > 0 ? std::clamp(done * 100 / total, 0, 100) : 100;
  const int filled = percent * kBarWidth / 100;
  std::string line = "[" + std::string(static_cast<std::size_t>(filled), kBarDone) +
                     std::string(static_cast<std::size_t>(kBarWidth - filled), kBarToGo) + "] " +
                     std::to_string(percent) + "%";
  const int mcus = McuCount();
  if (mcus > 0 && total >= mcus) {
    const int perMcu = total / mcus;
    const int mcu = done > 0 ? std::min(mcus, (done - 1) / perMcu + 1) : 1;
    line += "  MCU " + std::to_string(mcu) + " of " + std::to_string(mcus);
  }
  if (const auto left = RemainingTime(done, total, std::chrono::steady_clock::now() - BarStart)) {
    line += "  " + ClockText(*left) + " left";
  }
  return line;
}

void TConsoleFrontEnd::ShowErrorBox(std::string_view text) {
  std::lock_guard lock(Writing);
  LeaveProgressLine();
  ShowHeldStatus();
  Line(Err, kErrorPrefix + std::string(text));
}

void TConsoleFrontEnd::ShowStandardError(std::string_view text) {
  std::lock_guard lock(Writing);
  LeaveProgressLine();
  ShowHeldStatus();
  Line(Err, kErrorPrefix + StandardErrorText(text));
}

void TConsoleFrontEnd::Notice(std::string_view text) {
  std::lock_guard lock(Writing);
  LeaveProgressLine();
  Line(Err, text);
}

void TConsoleFrontEnd::Finish() {
  std::lock_guard lock(Writing);
  LeaveProgressLine();
  ShowHeldStatus();
  BarRunning = false;
}

void TConsoleFrontEnd::ShowHeldStatus() {
  if (HeldStatus.empty()) return;
  LeaveProgressLine();
  Line(Out, HeldStatus);
  HeldStatus.clear();
}

// Other lines start below the bar; the next share of the update draws it afresh.
void TConsoleFrontEnd::LeaveProgressLine() {
  if (!BarOnScreen) return;
  Write(Out, "\n");
  BarOnScreen = false;
  BarDrawn.clear();
}

void TConsoleFrontEnd::Line(std::FILE* stream, std::string_view text) {
  Write(stream, std::string(text) + '\n');
}

void TConsoleFrontEnd::Write(std::FILE* stream, std::string_view text) {
  WriteText(stream, text);
}

}  // namespace qnf::cli
