#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace qnf::winshell {

class TPaintedProvider;

// What a control the window paints itself tells a screen reader through UI Automation: the
// status line as a status bar whose value is its text and which speaks each new one; the
// progress bar as a read-only range 0..100 with its text. The system's own proxies know nothing
// of what such a control shows, so the control answers WM_GETOBJECT with a provider of ours.
// Made and used on the window's thread; the provider goes with the control (WM_DESTROY).
class TPaintedAccessible {
 public:
  enum class Kind { StatusLine, ProgressBar };

  TPaintedAccessible(HWND control, Kind kind, const std::wstring& name);
  ~TPaintedAccessible();
  TPaintedAccessible(const TPaintedAccessible&) = delete;
  TPaintedAccessible& operator=(const TPaintedAccessible&) = delete;

  // What the control shows now: its name, its text, and for the bar its percent.
  void Update(const std::wstring& name, const std::wstring& text,
              std::optional<int> percent = std::nullopt);
  // Tells a screen reader `text` once, politely, without moving the focus: a UI Automation
  // notification where the system has it (Windows 10 1709 on), and the live region's change,
  // which readers without it follow.
  void Announce(const std::wstring& text);

 private:
  HWND Control;
  TPaintedProvider* Provider;
};

}  // namespace qnf::winshell
