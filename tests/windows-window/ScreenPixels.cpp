/*
 * Copies a rectangle of the screen into memory and reads colours from the copy, with helpers for
 * naming a colour and locating a window's client area. The TScreenPixels constructor passes
 * PaintedPixels a callback that blits from the screen, and PaintedPixels supplies the bitmap and
 * returns its pixels as a vector. At then reads only that vector, so it reports the moment of
 * construction, however the screen changes later. The deleters free each GDI handle on return and
 * on a throw.
 */
#include "ScreenPixels.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace qnf::driver {
namespace {

struct ScreenDcReleaser {
  void operator()(HDC dc) const { ReleaseDC(nullptr, dc); }
};
struct DcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
struct ObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};

}  // namespace

std::vector<std::uint32_t> PaintedPixels(int width, int height,
                                         const std::function<bool(HDC)>& paint) {
  std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter> memory(CreateCompatibleDC(nullptr));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  std::unique_ptr<std::remove_pointer_t<HBITMAP>, ObjectDeleter> bitmap(
      CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!memory || !bitmap) throw std::runtime_error("no bitmap to paint into");
  // A bitmap still selected into a device context can't be deleted, so the previous one is kept
  // and put back before the deleters run.
  const HGDIOBJ previous = SelectObject(memory.get(), bitmap.get());
  const bool painted = paint(memory.get());
  // GDI may batch drawing calls; without the flush, the direct read through `bits` could miss some
  // of them.
  GdiFlush();
  SelectObject(memory.get(), previous);
  if (!painted) throw std::runtime_error("cannot paint the pixels");
  const auto* first = static_cast<const std::uint32_t*>(bits);
  std::vector<std::uint32_t> pixels(first, first + static_cast<std::size_t>(width) * height);
  // GDI leaves the top byte undefined for BI_RGB, so it is cleared to let equal colours compare
  // equal.
  for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

TScreenPixels::TScreenPixels(const RECT& onScreen)
    : Columns(onScreen.right - onScreen.left), Rows(onScreen.bottom - onScreen.top) {
  if (Columns <= 0 || Rows <= 0) throw std::runtime_error("an empty rectangle has no pixels");
  std::unique_ptr<std::remove_pointer_t<HDC>, ScreenDcReleaser> screen(GetDC(nullptr));
  if (!screen) throw std::runtime_error("cannot read the screen");
  Pixels = PaintedPixels(Columns, Rows, [&](HDC memory) {
    // CAPTUREBLT includes layered windows lying over the rectangle.
    return BitBlt(memory, 0, 0, Columns, Rows, screen.get(), onScreen.left, onScreen.top,
                  SRCCOPY | CAPTUREBLT) != FALSE;
  });
}

COLORREF TScreenPixels::At(int x, int y) const {
  if (x < 0 || x >= Columns || y < 0 || y >= Rows) throw std::out_of_range("pixel outside");
  const std::uint32_t pixel = Pixels[static_cast<std::size_t>(y) * Columns + x];
  // COLORREF keeps red in the low byte, the reverse of the stored order: 0x00FF8000 gives red
  // 0xFF, green 0x80, blue 0, which is 0x000080FF.
  return RGB(pixel >> 16, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

std::string ColorText(COLORREF color) {
  if (color == CLR_INVALID) return "none";
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(color), GetGValue(color),
                GetBValue(color));
  return text;
}

RECT ClientOnScreen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  // A RECT is passed as its two corner points, hence the count of 2; the null target means screen
  // coordinates.
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  return client;
}

}  // namespace qnf::driver
