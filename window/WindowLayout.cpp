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
    case ControlKind::ComboBox:
      // Wide enough for the longest entry, growing away from the window's edge.
      box.Left = std::min(box.Left, box.Right - width);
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

ButtonsLayout LaidOutButtons(int browseWidth, int updateWidth, int versionWidth, int dpi) {
  const ControlDesign& fileBox = Control(kPGMFileName);
  const ControlDesign& browse = Control(kSelectPGMFile);
  const ControlDesign& update = Control(kPGMLoad);
  const ControlDesign& version = Control(kVersion);
  ButtonsLayout layout{ScaledBox(fileBox, dpi), ScaledBox(browse, dpi), ScaledBox(update, dpi),
                       ScaledBox(version, dpi)};
  const int left = Scaled(kButtonsMargin, dpi);
  const int right = Scaled(kClientWidth - kButtonsMargin, dpi);

  Box& b = layout.Browse;
  if (browseWidth > b.Width()) b.Right = std::max(b.Right, std::min(right, b.Left + browseWidth));
  if (browseWidth > b.Width()) b.Left = b.Right - browseWidth;
  const int fileGap = Scaled(browse.X, dpi) - Scaled(fileBox.X + fileBox.Width, dpi);
  layout.FileBox.Right = std::min(layout.FileBox.Right, b.Left - fileGap);

  const auto shift = [](Box& box, int by) {
    box.Left += by;
    box.Right += by;
  };
  // Each grows about its own centre, the odd pixel to the right.
  const auto grow = [](Box& box, int width) {
    if (const int extra = width - box.Width(); extra > 0) {
      box.Left -= extra / 2;
      box.Right += extra - extra / 2;
    }
  };
  Box& u = layout.Update;
  Box& v = layout.Version;
  grow(u, updateWidth);
  grow(v, versionWidth);
  const int gap = Scaled(version.X, dpi) - Scaled(update.X + update.Width, dpi);
  if (const int lacking = u.Right + gap - v.Left; lacking > 0) {
    shift(u, -(lacking / 2));
    shift(v, lacking - lacking / 2);
  }
  // Inside the window: the pair moves as one, away from the edge it crossed.
  if (const int over = v.Right - right; over > 0) {
    shift(u, -over);
    shift(v, -over);
  }
  if (const int over = left - u.Left; over > 0) {
    shift(u, over);
    shift(v, over);
  }
  return layout;
}

Box MovedDown(Box box, int down) {
  box.Top += down;
  box.Bottom += down;
  return box;
}

Box MovedDown(const ControlDesign& row, int down, int dpi) {
  Box box = ScaledBox(row, dpi);
  box.Top += down;
  box.Bottom += down;
  return box;
}

}  // namespace qnf::window
