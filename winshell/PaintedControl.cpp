/*
 * Takes over the painting of a window control by subclassing it, and supplies two painters and the
 * text reader they share. PaintWith hands a heap copy of the paint function to the subclass
 * procedure, which calls it for screen and print requests and frees it when the control is
 * destroyed. A text change only invalidates the control, so the new text is read back from the
 * window at the next paint.
 */
#include "winshell/PaintedControl.h"

#include <commctrl.h>

#include <algorithm>

#include "winshell/Handles.h"

namespace qnf::winshell {
namespace {

constexpr UINT_PTR kPaintSubclass = 1;

LRESULT CALLBACK PaintedControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR id, DWORD_PTR data) {
  const auto& paint = *reinterpret_cast<const PaintFunction*>(data);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT painting;
      const HDC dc = ::BeginPaint(control, &painting);
      paint(control, dc);
      ::EndPaint(control, &painting);
      return 0;
    }
    case WM_PRINTCLIENT:
      paint(control, reinterpret_cast<HDC>(wParam));
      return 0;
    // Nonzero reports the background as erased, so the painter must cover the whole client area
    // itself.
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTEXT: {
      // Stored as any window stores it; a static would also paint it at once, its own way.
      const LRESULT stored = ::DefWindowProcW(control, message, wParam, lParam);
      ::InvalidateRect(control, nullptr, FALSE);
      return stored;
    }
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(control, PaintedControlProc, id);
      // This is the last use of the function: the subclass is already removed, and the default
      // handling below does not touch it.
      delete &paint;
      break;
  }
  return ::DefSubclassProc(control, message, wParam, lParam);
}

}  // namespace

void PaintWith(HWND control, PaintFunction paint) {
  auto* held = new PaintFunction(std::move(paint));
  if (!::SetWindowSubclass(control, PaintedControlProc, kPaintSubclass,
                           reinterpret_cast<DWORD_PTR>(held))) {
    // Without the subclass no WM_NCDESTROY would reach the procedure to free the copy.
    delete held;
  }
}

void PaintStatusLine(HWND control, HDC dc, HFONT font) {
  RECT box;
  ::GetClientRect(control, &box);
  const auto brush = reinterpret_cast<HBRUSH>(
      ::SendMessageW(::GetParent(control), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(control)));
  ::FillRect(dc, &box, brush);
  const std::wstring text = WindowText(control);
  ::SetBkMode(dc, TRANSPARENT);
  const TSelected selected(dc, font);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
}

// Must run inside the control's subclass procedure, because DefSubclassProc works only there.
void PaintProgressBar(HWND control, HDC dc, HFONT font, bool highContrast) {
  RECT box;
  ::GetClientRect(control, &box);
  const TOffscreenCanvas canvas(dc, box.right, box.bottom);
  const HDC target = canvas.Dc() ? canvas.Dc() : dc;
  const std::wstring text = WindowText(control);
  const auto draw = [&](int colour, const RECT& part) {
    // Restoring the DC drops the clip; otherwise the second part would be intersected with the
    // first and show no text.
    const int saved = ::SaveDC(target);
    ::IntersectClipRect(target, part.left, part.top, part.right, part.bottom);
    ::SetTextColor(target, ::GetSysColor(colour));
    ::DrawTextW(target, text.c_str(), static_cast<int>(text.size()), &box,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::RestoreDC(target, saved);
  };
  ::SetBkMode(target, TRANSPARENT);
  // Declared after the canvas, so the old font is selected back before the canvas deletes its DC.
  const TSelected selected(target, font);
  if (highContrast) {
    // The done part in the highlight, the rest in the window's colour, framed; the text in the
    // colour that goes with each.
    PBRANGE range{};
    ::SendMessageW(control, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    const auto position = static_cast<int>(::SendMessageW(control, PBM_GETPOS, 0, 0));
    const int span = range.iHigh - range.iLow;
    RECT done = box;
    // With range 0..100, position 25 and width 400, the done part ends at 100. An empty range
    // gives no done part.
    done.right =
        span > 0 ? ::MulDiv(box.right, std::clamp(position - range.iLow, 0, span), span) : 0;
    RECT rest = box;
    rest.left = done.right;
    ::FillRect(target, &done, ::GetSysColorBrush(COLOR_HIGHLIGHT));
    ::FillRect(target, &rest, ::GetSysColorBrush(COLOR_WINDOW));
    ::FrameRect(target, &box, ::GetSysColorBrush(COLOR_WINDOWTEXT));
    // Both calls lay the text out in the full box, so letters crossing the boundary line up and
    // only change colour.
    draw(COLOR_HIGHLIGHTTEXT, done);
    draw(COLOR_WINDOWTEXT, rest);
  } else {
    ::DefSubclassProc(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(target),
                      PRF_CLIENT | PRF_ERASEBKGND);
    draw(COLOR_WINDOWTEXT, box);
  }
  if (canvas.Dc()) ::BitBlt(dc, 0, 0, box.right, box.bottom, canvas.Dc(), 0, 0, SRCCOPY);
}

std::wstring WindowText(HWND window) {
  // One extra character leaves room for the terminator; the resize then keeps just what was
  // copied, nothing on failure.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  const int length = ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text;
}

}  // namespace qnf::winshell
