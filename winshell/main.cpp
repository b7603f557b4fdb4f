#include <windows.h>
// After windows.h, on which they build.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/WideText.h"
#include "winshell/WinUpdate.h"

namespace {

// The file dialog is made of the shell's objects, which want this thread in an apartment.
class TComApartment {
 public:
  TComApartment()
      : Entered(SUCCEEDED(
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~TComApartment() {
    if (Entered) ::CoUninitialize();
  }
  TComApartment(const TComApartment&) = delete;
  TComApartment& operator=(const TComApartment&) = delete;

 private:
  bool Entered;
};

// The command line's words as UTF-8, from the system's UTF-16, so no name passes through an ANSI
// code page.
std::vector<std::string> ProgramArguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!words) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(qnf::Utf8FromWide(words[i]));
  ::LocalFree(words);
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                      ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  const TComApartment apartment;

  const auto window = std::make_unique<TWinUpdate>(instance);
  if (!window->Show(showCommand)) return 1;
  // Opened with an image (Explorer's "Open" on a .QNF file, or `WiFiUpdate FILE`).
  if (const auto image = qnf::window::ImageFromArguments(ProgramArguments())) {
    window->OpenImage(*image);
  }

  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Tab, the mnemonics and the arrow keys move between the controls as in a dialog.
    if (window->Handle() && ::IsDialogMessageW(window->Handle(), &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
