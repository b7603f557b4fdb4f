#pragma once

#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qnf::driver {

// Every message to the window under test goes through Send: the window must answer each within
// this limit, whatever its engine is waiting for.
inline constexpr std::chrono::milliseconds kAnswerLimit{1000};

// A message the window did not answer within the limit: the window hangs, and the test fails.
class EWindowHung : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// A window's or control's text, asked of the window itself (WM_GETTEXT).
std::wstring TextOf(HWND window);
// As typed: an edit control tells its parent of the change (EN_CHANGE).
void SetTextOf(HWND window, std::wstring_view text);

// The window's class name, as the system keeps it.
std::wstring ClassOf(HWND window);

}  // namespace qnf::driver
