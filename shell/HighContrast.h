#pragma once

#include "window/WindowDesign.h"

// Whether a palette is a high-contrast one, from its window and window-text colours alone: Qt
// tells nothing more on Linux. A high-contrast theme paints its windows pure black or pure white
// and its text at a contrast of 15:1 or more against them (white, yellow or green on black, black
// on white); the ordinary light and dark themes keep their windows off pure black and white.
namespace qnf::window {

// The contrast ratio of two colours as the accessibility guidelines define it, 1 to 21.
double ContrastRatio(Rgb first, Rgb second);

bool IsHighContrast(Rgb window, Rgb windowText);

}  // namespace qnf::window
