#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qnf::cli {

// The console that the controllers of one run share. Every write is whole under one lock, so that
// no controller's line ever breaks into another's, and each is led by its controller's address.
// Elsewhere than on a terminal every change of status is a line of its own; on a terminal each
// controller has one line, redrawn in place, and what goes to standard error is written above
// them.
class TControllerLines {
 public:
  // `redraw`: the terminal moves its cursor on request; `columns` its width (0: unknown).
  TControllerLines(std::vector<std::string> addresses, std::FILE* out, std::FILE* err, bool redraw,
                   std::function<int()> columns);

  // The controller's status has changed to `text` (empty: cleared, no line).
  void Status(std::size_t controller, std::string_view text);
  // Lines of the controller's for standard error, each led by its address.
  void Error(std::size_t controller, std::string_view lines);
  // On a terminal, the controller's line as it ended; elsewhere its lines have said it already.
  void Ended(std::size_t controller, std::string_view text);
  // A line of the program's own on standard error, for all of them.
  void Notice(std::string_view text);
  // Once every controller has ended: what follows goes below their lines.
  void Finish();

  // What leads each line of the controller: "127.0.0.2: ".
  std::string Lead(std::size_t controller) const;

 private:
  void EraseBlock();
  void DrawBlock();
  std::string BlockLine(std::size_t controller) const;

  const std::vector<std::string> Addresses;
  std::FILE* const Out;
  std::FILE* const Err;
  const bool Redraw;
  const std::function<int()> Columns;

  std::mutex Writing;
  std::vector<std::string> Current;  // on a terminal: what each controller's line says
  std::size_t Drawn = 0;             // how many of those lines are on the screen above the cursor
  bool Finished = false;
};

}  // namespace qnf::cli
