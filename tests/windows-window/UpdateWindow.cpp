#include "UpdateWindow.h"

#include <cwctype>
#include <stdexcept>
#include <thread>

#include "MessageBoxes.h"
#include "Messages.h"
#include "ScreenPixels.h"
#include "window/WindowDesign.h"

namespace qnf::driver {
namespace {

using namespace std::chrono;

constexpr auto kCaption = L"Quenlor - WiFi";
// The first start in a fresh Wine prefix lays the prefix out first.
constexpr milliseconds kStartLimit{60000};
constexpr milliseconds kMoveLimit{5000};
constexpr milliseconds kPoll{10};
// Where the window is put, so that a box can be moved below it on the screen.
constexpr POINT kWindowPlace{0, 0};
constexpr int kGapBelowWindow = 20;
// How far into the status line its background is read: clear of the centred text.
constexpr int kStatusInset = 3;

HWND FindMainWindow(DWORD processId) {
  struct Search {
    DWORD ProcessId;
    HWND Found;
  } search{processId, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        wchar_t caption[64] = {};
        GetWindowThreadProcessId(window, &owner);
        // The caption as the system keeps it: no message to a window that may not answer yet.
        GetWindowTextW(window, caption, static_cast<int>(std::size(caption)));
        if (owner != search.ProcessId || !IsWindowVisible(window) ||
            std::wstring_view(caption) != kCaption) {
          return TRUE;
        }
        search.Found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

RECT WindowOnScreen(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

bool Overlap(const RECT& a, const RECT& b) {
  RECT common{};
  return IntersectRect(&common, &a, &b);
}

// Moves a window of another process without waiting on it: the move is queued to its thread.
void MoveTo(HWND window, POINT place) {
  SetWindowPos(window, nullptr, place.x, place.y, 0, 0,
               SWP_ASYNCWINDOWPOS | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const auto deadline = steady_clock::now() + kMoveLimit;
  for (;;) {
    const RECT now = WindowOnScreen(window);
    if (now.left == place.x && now.top == place.y) return;
    if (steady_clock::now() > deadline) throw std::runtime_error("a window did not move");
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace

TUpdateWindow::TUpdateWindow(const std::filesystem::path& program,
                             const std::vector<std::wstring>& arguments)
    : Process(program, arguments) {
  const auto deadline = steady_clock::now() + kStartLimit;
  while (!(MainWindow = FindMainWindow(Process.Id()))) {
    if (Process.WaitForExit(kPoll)) {
      throw std::runtime_error("WiFiUpdate.exe ended at start with exit status " +
                               std::to_string(Process.ExitCode()));
    }
    if (steady_clock::now() > deadline) throw std::runtime_error("no window within the limit");
  }
  MoveTo(MainWindow, kWindowPlace);
}

HWND TUpdateWindow::Control(int id) const {
  const HWND control = GetDlgItem(MainWindow, id);
  if (!control) throw std::runtime_error("no control with id " + std::to_string(id));
  return control;
}

std::wstring TUpdateWindow::Text(int id) const {
  return TextOf(Control(id));
}

void TUpdateWindow::Type(int id, std::wstring_view text) const {
  SetTextOf(Control(id), text);
}

void TUpdateWindow::Click(int id) const {
  Send(Control(id), BM_CLICK);
}

void TUpdateWindow::PickLanguage(int index) const {
  const HWND list = Control(window::kLanguage);
  Send(list, CB_SETCURSEL, static_cast<WPARAM>(index));
  // A selection made by a message is not notified; a person's is.
  Send(MainWindow, WM_COMMAND, MAKEWPARAM(window::kLanguage, CBN_SELCHANGE),
       reinterpret_cast<LPARAM>(list));
}

int TUpdateWindow::PickedLanguage() const {
  return static_cast<int>(Send(Control(window::kLanguage), CB_GETCURSEL));
}

bool TUpdateWindow::Checked(int id) const {
  return Send(Control(id), BM_GETCHECK) == BST_CHECKED;
}

bool TUpdateWindow::Enabled(int id) const {
  return IsWindowEnabled(Control(id));
}

HWND TUpdateWindow::Focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(MainWindow, nullptr), &info) ? info.hwndFocus
                                                                                : nullptr;
}

namespace {

void PostTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window || !PostMessageW(window, message, wParam, lParam)) {
    throw std::runtime_error("cannot post a key: no focus, or Windows error " +
                             std::to_string(GetLastError()));
  }
}

// A key message's lParam: one repeat, the key's scan code, Alt held, and for its release the
// previous state and the transition.
LPARAM KeyData(UINT virtualKey, bool alt, bool up) {
  LPARAM data = 1 | (static_cast<LPARAM>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC)) << 16);
  if (alt) data |= 1 << 29;
  if (up) data |= (1u << 30) | (1u << 31);
  return data;
}

}  // namespace

void TUpdateWindow::PressKey(UINT virtualKey) const {
  const HWND focus = Focus();
  PostTo(focus, WM_KEYDOWN, virtualKey, KeyData(virtualKey, false, false));
  PostTo(focus, WM_KEYUP, virtualKey, KeyData(virtualKey, false, true));
}

void TUpdateWindow::PressAlt(wchar_t letter) const {
  // The character the keyboard's Alt+letter is translated to, which the dialog manager reads.
  const UINT key = static_cast<UINT>(towupper(letter));
  PostTo(Focus(), WM_SYSCHAR, letter, KeyData(key, true, false));
}

void TUpdateWindow::TypeKeys(std::wstring_view text) const {
  const HWND focus = Focus();
  for (const wchar_t c : text) PostTo(focus, WM_CHAR, c, 1);
}

bool TUpdateWindow::Visible(int id) const {
  return IsWindowVisible(Control(id));
}

std::wstring TUpdateWindow::Status() const {
  return Text(window::kPrompt);
}

COLORREF TUpdateWindow::StatusColor() const {
  const HWND status = Control(window::kPrompt);
  const RECT onScreen = ClientOnScreen(status);
  for (const HWND dialog : Dialogs()) {
    if (Overlap(WindowOnScreen(dialog), onScreen)) MoveAsideFromStatus(dialog);
  }
  const TScreenPixels shown(onScreen);
  const int middle = shown.Height() / 2;
  const COLORREF left = shown.At(kStatusInset, middle);
  const COLORREF right = shown.At(shown.Width() - 1 - kStatusInset, middle);
  return left == right ? left : CLR_INVALID;
}

void TUpdateWindow::MoveAsideFromStatus(HWND dialog) const {
  MoveTo(dialog, {kWindowPlace.x, WindowOnScreen(MainWindow).bottom + kGapBelowWindow});
}

std::vector<HWND> TUpdateWindow::Dialogs() const {
  return DialogsOf(Process.Id());
}

void TUpdateWindow::ClickLater(int id) const {
  if (!PostMessageW(Control(id), BM_CLICK, 0, 0)) {
    throw std::runtime_error("cannot post BM_CLICK: Windows error " +
                             std::to_string(GetLastError()));
  }
}

void TUpdateWindow::Close() const {
  if (!PostMessageW(MainWindow, WM_CLOSE, 0, 0)) {
    throw std::runtime_error("cannot post WM_CLOSE: Windows error " +
                             std::to_string(GetLastError()));
  }
}

}  // namespace qnf::driver
