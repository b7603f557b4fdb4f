#include "window/WindowLayout.h"

#include <algorithm>

namespace qnf::window {
namespace {

// The box a caption names, if the design places it in front of one.
const ControlDesign* NamedBox(const ControlDesign& caption) {
  for (const CaptionDesign& row : kCaptions) {
    if (row.Caption == caption.Id) return &Control(row.Names);
  }
  return nullptr;
}

}  // namespace

Box LaidOutBox(const ControlDesign& row, int width, int height, int dpi) {
  Box box = ScaledBox(row, dpi);
  switch (row.Kind) {
    case ControlKind::Label:
      break;
    case ControlKind::CheckBox:
      box.Right = std::max(box.Right, box.Left + width);
      box.Bottom = std::max(box.Bottom, box.Top + height);
      return box;
    case ControlKind::Edit:
      // A single line of text is drawn at the top of its box; a box fitted to the line, in the
      // middle of the designed one, shows it centred.
      if (height > 0 && height < box.Height()) {
        box.Top += (box.Height() - height) / 2;
        box.Bottom = box.Top + height;
      }
      return box;
    case ControlKind::Button:
    case ControlKind::StatusLine:
    case ControlKind::ProgressBar:
    case ControlKind::GuideLine:
      return box;
  }

  if (row.Font == DesignFont::Title) {
    if (const int extra = width - box.Width(); extra > 0) {
      box.Left -= extra / 2;
      box.Right += extra - extra / 2;
    }
  } else {
    if (const ControlDesign* named = NamedBox(row)) {
      box.Right = std::min(box.Right, Scaled(named->X - kCaptionGap, dpi));
    }
    box.Left = std::min(box.Left, box.Right - width);
  }
  box.Bottom = std::max(box.Bottom, box.Top + height);
  return box;
}

GuideLayout LaidOutGuide(int linesHeight, int dpi) {
  const ControlDesign& guide = Control(kConfirmation);
  const ControlDesign& buttons = Control(kPGMLoad);
  GuideLayout layout{ScaledBox(guide, dpi), 0};
  layout.Row.Bottom = std::max(layout.Row.Bottom, layout.Row.Top + linesHeight);
  const int gap = Scaled(buttons.Y, dpi) - Scaled(guide.Y + guide.Height, dpi);
  layout.ButtonsDown = std::max(0, layout.Row.Bottom + gap - Scaled(buttons.Y, dpi));
  return layout;
}

Box MovedDown(const ControlDesign& row, int down, int dpi) {
  Box box = ScaledBox(row, dpi);
  box.Top += down;
  box.Bottom += down;
  return box;
}

}  // namespace qnf::window
