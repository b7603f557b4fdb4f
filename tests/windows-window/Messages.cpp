/*
 * Reads and sets window text with messages that give up after kAnswerLimit, so a window that stops
 * answering throws EWindowHung instead of blocking the caller.
 */
#include "Messages.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

namespace qnf::driver {

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  // The return value tells only whether an answer came; the answer itself, which may be zero,
  // lands in result.
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_NORMAL,
                           static_cast<UINT>(kAnswerLimit.count()), &result)) {
    char what[160];
    std::snprintf(what, sizeof what,
                  "message 0x%04X to window %p not answered within %lld ms (Windows error %lu)",
                  message, static_cast<void*>(window), static_cast<long long>(kAnswerLimit.count()),
                  GetLastError());
    throw EWindowHung(what);
  }
  return static_cast<LRESULT>(result);
}

std::wstring TextOf(HWND window) {
  const auto length = static_cast<std::size_t>(Send(window, WM_GETTEXTLENGTH));
  std::vector<wchar_t> text(length + 1);
  const auto copied = static_cast<std::size_t>(
      Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
  // The text may change between the two messages: a shorter one gives a smaller count, a longer
  // one is cut to length.
  return std::wstring(text.data(), std::min(copied, length));
}

void SetTextOf(HWND window, std::wstring_view text) {
  // WM_SETTEXT reads up to a null, which a string_view need not have.
  const std::wstring terminated(text);
  Send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(terminated.c_str()));
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return name;
}

}  // namespace qnf::driver
