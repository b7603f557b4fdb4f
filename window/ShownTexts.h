#pragma once

#include <string>
#include <vector>

#include "window/WindowDesign.h"

// Every text the window can show in its status line, its progress bar and the row under them,
// and a sample of its boxes, with the longest values filled in where a text carries a version, a
// number, an address or a path. Both windows' layouts are checked against this one list, so a new
// text is checked by adding it here.
namespace qnf::window {

struct ShownText {
  // kPrompt, kProgress or kConfirmation; for a box, kPGMLoad (the button whose command shows it).
  ControlId Control;
  std::string Text;
  std::string Details;  // a box's details; empty elsewhere
};

std::vector<ShownText> EveryShownText();

}  // namespace qnf::window
