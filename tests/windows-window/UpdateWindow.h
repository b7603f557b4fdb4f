#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ChildProcess.h"

namespace qnf::driver {

// WiFiUpdate.exe, started and operated as a person would: its controls are found by their ids
// and worked through window messages, the status line's colour is read off the screen.
class TUpdateWindow {
 public:
  // `arguments` as a file manager passes them: an image to open.
  explicit TUpdateWindow(const std::filesystem::path& program,
                         const std::vector<std::wstring>& arguments = {});

  HWND Main() const { return MainWindow; }
  HWND Control(int id) const;
  DWORD ProcessId() const { return Process.Id(); }

  std::wstring Text(int id) const;
  void Type(int id, std::wstring_view text) const;
  void Click(int id) const;
  // A click whose handler may open a modal box of its own: posted, so the driver is free to
  // answer the box while the click is handled.
  void ClickLater(int id) const;
  bool Checked(int id) const;
  // The entry at `index` of the language list picked as a person picks it: selected, and the
  // window told of the change; and the entry the list shows.
  void PickLanguage(int index) const;
  int PickedLanguage() const;
  bool Enabled(int id) const;
  bool Visible(int id) const;
  // The window that has the keyboard's focus in the window's thread, a box's included.
  HWND Focus() const;
  // Keys as the keyboard gives them to the window that has the focus, through the window's own
  // message loop: a key pressed and let go (with Alt, a mnemonic), and characters typed.
  void PressKey(UINT virtualKey) const;
  void PressAlt(wchar_t letter) const;
  void TypeKeys(std::wstring_view text) const;

  std::wstring Status() const;
  // The status line's background as shown; CLR_INVALID while its sides differ (being painted).
  // A dialog over the status line is moved aside first, as a person drags a box away to look.
  COLORREF StatusColor() const;

  // The dialogs the window has open, newest first.
  std::vector<HWND> Dialogs() const;

  // A click on the title bar's close button: the close request is posted, as the system posts
  // it, so that a box it opens does not hold up the driver.
  void Close() const;
  bool WaitForExit(std::chrono::milliseconds limit) const { return Process.WaitForExit(limit); }
  bool Running() const { return !Process.WaitForExit(std::chrono::milliseconds(0)); }
  DWORD ExitCode() const { return Process.ExitCode(); }

 private:
  void MoveAsideFromStatus(HWND dialog) const;

  TChildProcess Process;
  HWND MainWindow = nullptr;
};

}  // namespace qnf::driver
