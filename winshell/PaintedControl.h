#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace qnf::winshell {

// Draws a control's whole client area into `dc`.
using PaintFunction = std::function<void(HWND control, HDC dc)>;

// Has `paint` draw `control` wherever the system would (on screen and when printed), with no
// background erased first, and repaints it whenever its text changes: for the controls whose
// own painting no style gives (a status line on one centred, clipped line; a bar with its text).
// The control's own class still does everything else, and `paint` may ask it to draw into an
// off-screen canvas with DefSubclassProc and WM_PRINTCLIENT.
void PaintWith(HWND control, PaintFunction paint);

// The status line: its text on one line, at the top, centred and clipped, in `font`, on the
// background its window gives every static (WM_CTLCOLORSTATIC).
void PaintStatusLine(HWND control, HDC dc, HFONT font);

// The progress bar as its class draws it, with its text centred over it in `font`; bar and text
// go to the screen in one piece, so that the text does not flicker as the bar moves. In high
// contrast it is drawn in the theme's colours instead, the text readable over both parts.
void PaintProgressBar(HWND control, HDC dc, HFONT font, bool highContrast);

// A window's text, whole.
std::wstring WindowText(HWND window);

}  // namespace qnf::winshell
