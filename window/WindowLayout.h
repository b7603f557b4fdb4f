#pragma once

#include "window/WindowDesign.h"

// Where each control of the design goes at a given DPI, once the toolkit has measured what its
// text needs: the one rule for both windows, as pure geometry.
namespace qnf::window {

// Client pixels: left and top inside, right and bottom just outside.
struct Box {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr int Width() const { return Right - Left; }
  constexpr int Height() const { return Bottom - Top; }
  constexpr bool operator==(const Box&) const = default;
};

// The space kept between a caption and the box it names, at the design's DPI.
inline constexpr int kCaptionGap = 4;
// The space a grown button keeps from the window's edge, at the design's DPI.
inline constexpr int kButtonsMargin = 8;

// A length of the design at `dpi`, rounded as the system rounds it.
constexpr int Scaled(int designPixels, int dpi) {
  const long long scaled = static_cast<long long>(designPixels) * dpi;
  // Half away from zero, as MulDiv does.
  return static_cast<int>((scaled >= 0 ? scaled + kDesignDpi / 2 : scaled - kDesignDpi / 2) /
                          kDesignDpi);
}

// The design's box at `dpi`: edges scaled rather than sizes, so that neighbours meet at every
// DPI as designed.
constexpr Box ScaledBox(const ControlDesign& row, int dpi) {
  return {Scaled(row.X, dpi), Scaled(row.Y, dpi), Scaled(row.X + row.Width, dpi),
          Scaled(row.Y + row.Height, dpi)};
}

// The box a control takes once its content needs `width` x `height` at `dpi` (the text, and for a
// check box its mark; for an edit box the text's line and its frame). Labels and the check box
// are sized to their text as designed, and where the system's font runs larger they grow rather
// than clip: a title keeps its centre, a check box its left, and a caption grows to the left,
// ending a little before the box it names so that it never touches it. An edit box taller than its
// line keeps the line in its middle; the language list grows to the left to show its longest
// entry. Everything else keeps its design (the buttons: LaidOutButtons).
Box LaidOutBox(const ControlDesign& row, int width, int height, int dpi);

// The row under the status line holds this many lines while it shows: its texts run to two lines
// in the window's font, and a row that grew only with a longer text would move the buttons under
// the person's pointer in the middle of the watching.
inline constexpr int kGuideLines = 2;

// Where the row under the status line goes while it shows, once the toolkit has measured that
// kGuideLines lines of its font need `linesHeight` pixels at `dpi`: as wide as designed, as tall
// as those lines need, and the buttons below it moved down by `ButtonsDown` pixels, keeping the
// designed gap, so that no line is cut or hidden behind them. Hidden, the row leaves the buttons
// where the design puts them.
struct GuideLayout {
  Box Row;
  int ButtonsDown = 0;
};
GuideLayout LaidOutGuide(int linesHeight, int dpi);

// A button's box, `down` pixels below its design.
Box MovedDown(const ControlDesign& row, int down, int dpi);
Box MovedDown(Box box, int down);

// The buttons sized to their texts, each `...Width` pixels wide at least (the text and the
// button's frame at `dpi`), never narrower than designed. Browse grows to the right up to the
// window's margin, then to the left, and the file box in front of it gives way, keeping their gap.
// Update and MC Version grow about their centres and move apart, keeping the designed gap between
// them and staying inside the window.
struct ButtonsLayout {
  Box FileBox, Browse, Update, Version;
};
ButtonsLayout LaidOutButtons(int browseWidth, int updateWidth, int versionWidth, int dpi);

}  // namespace qnf::window
