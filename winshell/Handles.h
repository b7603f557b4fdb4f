#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

// Owners of the system's handles, so that none is left behind on any way out.
namespace qnf::winshell {

struct GdiObjectDeleter {
  void operator()(void* object) const { ::DeleteObject(static_cast<HGDIOBJ>(object)); }
};
template <typename Handle>
using TGdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;
using TFont = TGdiObject<HFONT>;
using TBrush = TGdiObject<HBRUSH>;
using TBitmap = TGdiObject<HBITMAP>;

struct IconDeleter {
  void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using TIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct RegistryKeyCloser {
  void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using TRegistryKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegistryKeyCloser>;

// A bitmap in memory like `screen`, to paint in layers and put on the screen in one piece, so
// that nothing flickers.
class TOffscreenCanvas {
 public:
  TOffscreenCanvas(HDC screen, int width, int height)
      : Memory(::CreateCompatibleDC(screen)),
        Bitmap(::CreateCompatibleBitmap(screen, width, height)) {
    if (Memory && Bitmap) Previous = ::SelectObject(Memory, Bitmap.get());
  }
  ~TOffscreenCanvas() {
    if (Previous) ::SelectObject(Memory, Previous);
    Bitmap.reset();
    if (Memory) ::DeleteDC(Memory);
  }
  TOffscreenCanvas(const TOffscreenCanvas&) = delete;
  TOffscreenCanvas& operator=(const TOffscreenCanvas&) = delete;

  // Null when the system had no memory for it.
  HDC Dc() const { return Previous ? Memory : nullptr; }

 private:
  HDC Memory;
  TBitmap Bitmap;
  HGDIOBJ Previous = nullptr;
};

// Selects `object` into `dc` for as long as it lives.
class TSelected {
 public:
  TSelected(HDC dc, HGDIOBJ object) : Dc(dc), Previous(::SelectObject(dc, object)) {}
  ~TSelected() { ::SelectObject(Dc, Previous); }
  TSelected(const TSelected&) = delete;
  TSelected& operator=(const TSelected&) = delete;

 private:
  HDC Dc;
  HGDIOBJ Previous;
};

}  // namespace qnf::winshell
