#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "cli/Arguments.h"
#include "protocol/FrontEnd.h"

namespace qnf::cli {

// The engine's front-end on a console: status texts on standard output, error boxes on standard
// error, and what the person typed on the command line. On a terminal an update's progress is
// one line redrawn in place; elsewhere (a pipe, a file, a log) every change of status is a line
// of its own. Texts are UTF-8, as the engine gives them; a Windows console shows them as such.
class TConsoleFrontEnd : public TFrontEnd {
 public:
  TConsoleFrontEnd(const Arguments& arguments, std::FILE* out, std::FILE* err, bool terminal);

  // Where the progress bar learns how many MCUs the update programs.
  void FollowMcuCount(std::function<int()> mcuCount) { McuCount = std::move(mcuCount); }
  // Where it learns the terminal's width in columns (0: unknown), asked at every redraw, so that
  // a terminal made narrower meanwhile still gets a line that does not wrap. By default the width
  // of the terminal that `out` writes to.
  void FollowTerminalWidth(std::function<int()> columns) { Columns = std::move(columns); }

  void ShowStatus(std::string_view text) override;
  void SetStatusColor(StatusColor) override {}
  void ShowErrorBox(std::string_view text, std::string_view details) override;
  void ShowStandardError(std::string_view text, std::string_view details) override;
  // No controls to lock: the program runs one command and ends with it.
  void DisableControls() override {}
  void EnableControls() override {}
  bool DongleTicked() override { return Dongle; }
  void ShowProgress(int done, int total) override;
  // What the watching of the power cycle sees, one line each, below the update's last status.
  void ShowConfirmation(std::string_view text) override;

  // A line of the program's own on standard error; from any thread.
  void Notice(std::string_view text);
  // Ends the progress line and shows what is still held back; once the command has ended.
  void Finish();

 private:
  void Write(std::FILE* stream, std::string_view text);
  void Line(std::FILE* stream, std::string_view text);
  void ShowHeldStatus();
  void LeaveProgressLine();
  // The room for the progress line: the terminal's width less one column; npos when unknown.
  std::size_t Room() const;
  std::string ProgressLine(int done, int total, std::size_t room) const;

  const std::string Address;
  const std::string Image;
  const bool Dongle;
  const std::string TraceFile;
  std::FILE* const Out;
  std::FILE* const Err;
  const bool Terminal;
  std::function<int()> McuCount = [] { return 0; };
  std::function<int()> Columns;

  std::mutex Writing;
  std::string LastStatus;
  // On a terminal while the bar runs: a status text not yet shown, in case it is the progress
  // text that the bar stands for.
  std::string HeldStatus;
  bool BarRunning = false;
  bool BarOnScreen = false;
  std::string BarDrawn;
  std::chrono::steady_clock::time_point BarStart;
};

// What standard error shows of a failure: "Error: " and its text, then its details and where the
// command's trace is (`traceFile`, empty when none is kept), each line indented by two spaces.
std::string ErrorLines(std::string_view text, std::string_view details, std::string_view traceFile);
// The same for a command that talks to no controller, and so keeps no trace.
std::string ErrorLines(std::string_view text, std::string_view details);

}  // namespace qnf::cli
