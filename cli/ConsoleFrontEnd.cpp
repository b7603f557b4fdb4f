#include "cli/ConsoleFrontEnd.h"

#include <algorithm>

#include "cli/Terminal.h"
#include "cli/TextColumns.h"
#include "platform/Translation.h"
#include "protocol/FailureDetails.h"
#include "update/ProgressEstimate.h"

namespace qnf::cli {
namespace {

// Sets the details apart from the error and from the next command's lines, plainly, in any
// terminal and any log.
constexpr auto kDetailsIndent = "  ";
constexpr std::size_t kBarWidth = 30;
// Narrower than this, a bar says too little to be worth its room.
constexpr std::size_t kMinBarWidth = 10;
constexpr char kBarDone = '#';
constexpr char kBarToGo = '.';

}  // namespace

std::string ErrorLines(std::string_view text, std::string_view details) {
  std::string lines = Tr("Error: {1}", text) + '\n';
  std::string_view rest = details;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    lines += kDetailsIndent + std::string(rest.substr(0, end)) + '\n';
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return lines;
}

std::string ErrorLines(std::string_view text, std::string_view details,
                       std::string_view traceFile) {
  return ErrorLines(text, details) + kDetailsIndent +
         (traceFile.empty()
              ? std::string(Tr("No trace was kept; run again with --trace FILE to keep one."))
              : Tr("Trace: {1}", traceFile)) +
         '\n';
}

TConsoleFrontEnd::TConsoleFrontEnd(const Arguments& arguments, std::FILE* out, std::FILE* err,
                                   bool terminal)
    : Address(arguments.Address),
      Image(arguments.Image),
      Dongle(arguments.Dongle),
      TraceFile(arguments.TraceFile),
      Out(out),
      Err(err),
      Terminal(terminal),
      Columns([out] { return TerminalColumns(out); }) {}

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
  const std::size_t room = Room();
  const std::string line = ProgressLine(done, total, room);
  if (!BarOnScreen || line != BarDrawn) {
    // Spaces cover the rest of a longer line drawn before, as far as the terminal's width.
    const std::size_t drawn = std::min(DisplayWidth(BarDrawn), room);
    const std::size_t lineWidth = DisplayWidth(line);
    const std::size_t cover = drawn > lineWidth ? drawn - lineWidth : 0;
    Write(Out, "\r" + line + std::string(cover, ' '));
    BarDrawn = line;
    BarOnScreen = true;
  }
  if (done >= total) {
    LeaveProgressLine();
    BarRunning = false;
  }
}

std::size_t TConsoleFrontEnd::Room() const {
  const int columns = Columns();
  // Some terminals move to the next line once the last column is written, so it stays free.
  return columns > 0 ? static_cast<std::size_t>(columns - 1) : std::string::npos;
}

std::string TConsoleFrontEnd::ProgressLine(int done, int total, std::size_t room) const {
  const int percent = total > 0 ? std::clamp(done * 100 / total, 0, 100) : 100;
  const std::string share = Tr("{1}%", percent);
  std::string mcu;
  const int mcus = McuCount();
  if (mcus > 0 && total >= mcus) {
    const int perMcu = total / mcus;
    const int current = done > 0 ? std::min(mcus, (done - 1) / perMcu + 1) : 1;
    mcu = "  " + Tr("MCU {1} of {2}", current, mcus);
  }
  std::string left;
  if (const auto time = RemainingTime(done, total, std::chrono::steady_clock::now() - BarStart)) {
    // TRANSLATORS: the time the update has left, as 1:05.
    left = "  " + Tr("{1} left", ClockText(*time));
  }
  const auto bar = [percent](std::size_t width) {
    const std::size_t filled = static_cast<std::size_t>(percent) * width / 100;
    return "[" + std::string(filled, kBarDone) + std::string(width - filled, kBarToGo) + "] ";
  };

  // A line wider than the terminal would wrap, and every redraw would add a line: the bar narrows
  // first, then goes, then the time left, then the MCU.
  const std::string figures = share + mcu + left;
  const std::size_t width = DisplayWidth(figures);
  constexpr std::size_t kBarFrame = 3;  // "[", "] "
  if (room >= width + kBarFrame + kBarWidth) return bar(kBarWidth) + figures;
  if (room >= width + kBarFrame + kMinBarWidth) return bar(room - width - kBarFrame) + figures;
  for (const std::string& shorter : {figures, share + mcu}) {
    if (DisplayWidth(shorter) <= room) return shorter;
  }
  return std::string(CutToWidth(share, room));
}

void TConsoleFrontEnd::ShowConfirmation(std::string_view text) {
  std::lock_guard lock(Writing);
  LeaveProgressLine();
  ShowHeldStatus();
  BarRunning = false;
  if (!text.empty()) Line(Out, text);
}

void TConsoleFrontEnd::ShowErrorBox(std::string_view text, std::string_view details) {
  std::lock_guard lock(Writing);
  LeaveProgressLine();
  ShowHeldStatus();
  Write(Err, ErrorLines(text, details, TraceFile));
}

void TConsoleFrontEnd::ShowStandardError(std::string_view text, std::string_view details) {
  std::lock_guard lock(Writing);
  LeaveProgressLine();
  ShowHeldStatus();
  Write(Err, ErrorLines(StandardErrorText(text), details, TraceFile));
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
