#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qnf::driver {

// What the display shows in a rectangle of the screen, as a person sees it: read back from the
// screen, not asked of the window, so that a colour the window means to show but does not paint
// counts as not shown.
class TScreenPixels {
 public:
  explicit TScreenPixels(const RECT& onScreen);
  // The colour at (x, y) from the rectangle's top left.
  COLORREF At(int x, int y) const;
  int Width() const { return Columns; }
  int Height() const { return Rows; }

 private:
  int Columns;
  int Rows;
  std::vector<std::uint32_t> Pixels;  // 0x00RRGGBB, top row first
};

// The pixels `paint` draws into a `width` x `height` bitmap of its own, off the screen, as
// 0x00RRGGBB, top row first. Throws when there is no bitmap or `paint` returns false.
std::vector<std::uint32_t> PaintedPixels(int width, int height,
                                         const std::function<bool(HDC)>& paint);

// A colour as a colour picker writes it, "#00FF00"; "none" for CLR_INVALID.
std::string ColorText(COLORREF color);

// A window's client rectangle in screen coordinates.
RECT ClientOnScreen(HWND window);

}  // namespace qnf::driver
