/*
 * Weighs linearised colour channels into luminances and compares two of them as a ratio, asked
 * only for pure black or white grounds.
 */
#include "window/HighContrast.h"

#include <algorithm>
#include <cmath>

namespace qnf::window {
namespace {

// The least contrast a high-contrast theme's text has against its window: green on black.
constexpr double kHighContrastRatio = 15.0;

// Undoes the sRGB gamma: 0 gives 0.0 and 255 gives 1.0.
double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(Rgb colour) {
  return 0.2126 * Linear(colour.Red) + 0.7152 * Linear(colour.Green) + 0.0722 * Linear(colour.Blue);
}

bool Pure(Rgb colour, int level) {
  return colour.Red == level && colour.Green == level && colour.Blue == level;
}

}  // namespace

// Either argument order gives the same ratio; white on black is 1.05 / 0.05 = 21.
double ContrastRatio(Rgb first, Rgb second) {
  const double a = Luminance(first);
  const double b = Luminance(second);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Green on black just passes: 0.7652 / 0.05 is about 15.3.
bool IsHighContrast(Rgb window, Rgb windowText) {
  return (Pure(window, 0) || Pure(window, 255)) &&
         ContrastRatio(window, windowText) >= kHighContrastRatio;
}

}  // namespace qnf::window
