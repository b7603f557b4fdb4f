#pragma once

#include "window/WindowDesign.h"

// Whether a window's colours are a high-contrast scheme's, from its ground and text colours alone:
// Qt tells nothing more on Linux, and on Windows a scheme may be set without the system's
// high-contrast flag. A high-contrast theme paints its windows pure black or pure white
// and its text at a contrast of 15:1 or more against them (white, yellow or green on black, black
// on white); the ordinary light and dark themes keep their windows off pure black and white.
namespace qnf::window {

// The contrast ratio of two colours as the accessibility guidelines define it, 1 to 21.
double ContrastRatio(Rgb first, Rgb second);

bool IsHighContrast(Rgb window, Rgb windowText);

}  // namespace qnf::window
