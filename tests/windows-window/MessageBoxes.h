#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qnf::driver {

enum class TBoxIcon { Error, Warning, Unknown };

inline std::ostream& operator<<(std::ostream& out, TBoxIcon icon) {
  return out << (icon == TBoxIcon::Error     ? "error"
                 : icon == TBoxIcon::Warning ? "warning"
                                             : "unknown");
}

// A message box as a person reads it: the system's message box, or a task dialog (the box with
// details), both of the dialog class "#32770".
struct TMessageBox {
  HWND Window = nullptr;
  std::wstring Title;
  std::wstring Text;
};

// The dialogs (class "#32770") of a process in view, newest first.
std::vector<HWND> DialogsOf(DWORD processId);

TMessageBox ReadMessageBox(HWND box);

// Opens the box's details with its own button, as a person does, and reads them; nothing when
// the box has no details, or they stay hidden.
std::optional<std::wstring> OpenDetails(HWND box);

// Which of the system's icons the box shows, told by the pixels on the screen; Unknown when
// neither has shown within `limit`.
TBoxIcon IconShown(HWND box, std::chrono::milliseconds limit);

// Closes it with its OK button, as a person does.
void CloseMessageBox(HWND box);

}  // namespace qnf::driver
