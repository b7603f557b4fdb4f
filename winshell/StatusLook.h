#pragma once

#include <windows.h>

#include <optional>

#include "window/WindowDesign.h"

namespace qnf::winshell {

// How the status line is painted: the design's lime or red for an outcome, on the button face
// otherwise; in a high-contrast theme always the theme's window colours, since the text says
// the outcome and the theme's colours are the ones the person can read.
struct StatusLook {
  // The design's background, or none for the system colour below.
  std::optional<window::Rgb> Design;
  int SystemBackground = COLOR_BTNFACE;
  int SystemText = COLOR_WINDOWTEXT;
};

constexpr StatusLook StatusLookFor(StatusColor color, bool highContrast) {
  if (highContrast) return {std::nullopt, COLOR_WINDOW, COLOR_WINDOWTEXT};
  return {window::StatusRgb(color), COLOR_BTNFACE, COLOR_WINDOWTEXT};
}

}  // namespace qnf::winshell
