#pragma once

#include <string>
#include <string_view>

namespace qnf {

// Background colours of the status line.
enum class StatusColor { BtnFace, Lime, Red };

// As a trace names them.
constexpr std::string_view StatusColorName(StatusColor color) {
  switch (color) {
    case StatusColor::Lime:
      return "lime";
    case StatusColor::Red:
      return "red";
    case StatusColor::BtnFace:
      break;
  }
  return "button face";
}

// Everything the engine needs of the person in front of it. The window and the command line
// each implement it; the engine may call it from a thread of its own. Every text is UTF-8: the
// engine's own are ASCII, and a system's text or a controller's bytes in an error arrive converted.
class TFrontEnd {
 public:
  virtual ~TFrontEnd() = default;

  // Progress and outcomes: the status line's text, then its background.
  virtual void ShowStatus(std::string_view text) = 0;
  virtual void SetStatusColor(StatusColor color) = 0;

  // A modal error message ("Error", error icon, OK); returns once the user has closed it.
  // `details` are the specifics of this failure, one sentence or more a line (empty: none): the
  // text stays what it always was, and the details say why, beside it where the person looks for
  // more. Each front-end adds where the command's trace is.
  virtual void ShowErrorBox(std::string_view text, std::string_view details) = 0;
  // A failure no command foresees (socket, file, conversion), with the system's own text in
  // UTF-8, and details as above; returns once the user has closed it.
  virtual void ShowStandardError(std::string_view text, std::string_view details) = 0;

  // The controls that must not start a second command while one runs.
  virtual void DisableControls() = 0;
  virtual void EnableControls() = 0;

  // Whether the dongle box is ticked, read at the moment a step needs it. The rest of what the
  // person gave comes with the command's request.
  virtual bool DongleTicked() = 0;

  // Beside the status line, which keeps its text: what the watching after an update sees of the
  // controller's power cycle, then how it ended; empty clears it.
  virtual void ShowConfirmation(std::string_view /*text*/) {}
  // The same row with the time the watching has left, about once a second while it runs: no news,
  // so front-ends that list what was said (a terminal, a trace) leave it.
  virtual void ShowConfirmationTimeLeft(std::string_view /*row*/) {}

  // The share of the whole update done: `done` of `total` blocks over every MCU; 0 of total
  // when the first block is about to go, then after each accepted block, right after its
  // progress text; total of total after the last. Front-ends that can show
  // a bar and the time remaining do; the status texts are shown all the same.
  virtual void ShowProgress(int /*done*/, int /*total*/) {}
  // The MCU whose blocks go next, `mcu` of `mcus`, told before its first block and before the
  // ShowProgress that follows, so that a bar can be named after what it measures.
  virtual void ShowProgrammedMcu(int /*mcu*/, int /*mcus*/) {}
};

}  // namespace qnf
