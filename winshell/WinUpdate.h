#pragma once

#include <oleacc.h>
#include <shobjidl.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "window/WindowDesign.h"
#include "window/WindowFrontEnd.h"
#include "winshell/Handles.h"
#include "winshell/PaintedAccessible.h"

// The main window on Windows: plain system controls over the rules every window shares (the
// engine on its own thread, the close rule, settings and traces), which live without a toolkit in
// window/. One window class, one small handler per message, the window's state in this object,
// reached from the window handle. Made, run and destroyed on one thread, the window's thread.
class TWinUpdate : public qnf::window::TWindowFrontEnd {
 public:
  static constexpr wchar_t kClassName[] = L"QuenlorWiFiUpdate";

  explicit TWinUpdate(HINSTANCE instance);
  ~TWinUpdate() override;

  // Makes the window at the design's size for the screen it opens on and shows it; false when
  // the system refuses to make it.
  bool Show(int showCommand);
  // Null once the window has been destroyed.
  HWND Handle() const { return Window; }

 protected:
  // The engine's calls reach this thread through a message of the window's own.
  bool OnWindowThreadNow() const override;
  void WakeWindowThread() override;

  // The controls, by their child ids.
  void SetEditText(qnf::window::ControlId edit, const std::string& text) override;
  void SetTicked(qnf::window::ControlId checkBox, bool ticked) override;
  void SetControlEnabled(qnf::window::ControlId control, bool enabled) override;
  std::optional<qnf::window::ControlId> FocusedControl() const override;
  void FocusControl(qnf::window::ControlId control) override;

  // What the window paints itself, and the cursor over it.
  void ApplyStatus(const std::string& text) override;
  void ApplyStatusColor(qnf::StatusColor color) override;
  void ApplyProgress(const std::optional<qnf::window::ProgressView>& view) override;
  void ApplyBusy(bool busy) override;
  void ApplyConfirmation(const std::string& text) override;
  bool AskYesNo(const std::string& title, const std::string& text) override;
  void AskForAttention() override;
  void Announce(const std::string& text) override;

  // The system's dialogs: task dialogs for boxes, the file-open dialog.
  void ShowBox(qnf::window::BoxIcon icon, const std::string& title, const std::string& text,
               const std::string& details) override;
  std::optional<std::string> AskForImage(const std::string& last,
                                         const std::string& folder) override;
  std::string DocumentsFolder() const override;
  std::string ProgramTitle() const override;
  void CloseWindow() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // One handler per message, in the shapes of windowsx.h's message crackers.
  BOOL OnCreate(HWND window, LPCREATESTRUCT create);
  void OnDestroy(HWND window);
  void OnNCDestroy(HWND window);
  void OnClose(HWND window);
  void OnCommand(HWND window, int id, HWND control, UINT notification);
  HBRUSH OnCtlColorStatic(HWND window, HDC dc, HWND control, int type);
  BOOL OnSetCursor(HWND window, HWND cursorWindow, UINT hitTest, UINT mouseMessage);
  void OnGetMinMaxInfo(HWND window, LPMINMAXINFO limits);
  void OnActivate(HWND window, UINT state, HWND other, BOOL minimized);
  void OnSetFocus(HWND window, HWND previous);
  void OnDpiChanged(UINT dpi, const RECT& suggested);
  void OnNextDialogControl(WPARAM target, bool handle);
  // High contrast or the text's size changed while the window is open.
  void OnSettingChange();
  void RunQueued();

  void CreateControls();
  // The names a screen reader gives the edit boxes and the language list, in the language shown.
  void NameControls();
  // The person picked the language at `index` of the list: kept, and every text shown in it.
  void LanguagePicked(int index);
  // Fonts, places and icons for the current DPI.
  void ApplyDesign();
  RECT Placement(const qnf::window::ControlDesign& row) const;
  // The row under the status line and the buttons below it, as the row's showing has them.
  void PlaceGuideAndButtons();
  int Scaled(int designPixels) const;
  // The DPI the controls and fonts are laid out for: the screen's, times the text's scale.
  UINT LayoutDpi() const;
  SIZE WindowSize() const;
  HFONT FontOf(qnf::window::DesignFont font) const;
  HWND Child(qnf::window::ControlId id) const;
  void RestoreFocus();

  HINSTANCE Instance;
  HWND Window = nullptr;
  DWORD WindowThread;
  UINT Dpi = qnf::window::kDesignDpi;
  // Windows' "Make text bigger", in percent, and whether a high-contrast theme is on.
  int TextScale = 100;
  bool HighContrast = false;
  // Set once the controls hold their first values; their notifications count from then on.
  bool Ready = false;
  HWND FocusBeforeDeactivation = nullptr;
  qnf::StatusColor StatusBackground = qnf::StatusColor::BtnFace;
  // The row under the status line shows, and the buttons sit lower to make room for it.
  bool GuideShown = false;

  std::array<qnf::winshell::TFont, qnf::window::kFonts.size()> Fonts;
  // The button face is the system's own brush and follows its colour scheme.
  qnf::winshell::TBrush LimeBrush;
  qnf::winshell::TBrush RedBrush;
  qnf::winshell::TIcon BigIcon;
  qnf::winshell::TIcon SmallIcon;

  // What the painted controls tell a screen reader, and the service that names the edit boxes.
  std::unique_ptr<qnf::winshell::TPaintedAccessible> StatusAccessible;
  std::unique_ptr<qnf::winshell::TPaintedAccessible> ProgressAccessible;
  IAccPropServices* NameServices = nullptr;

  // The task-bar button, which shows an update's progress; null until the shell has made it, or
  // where the system has none.
  ITaskbarList3* TaskbarButton = nullptr;
  UINT TaskbarButtonCreated = 0;

  // Where the engine's thread wakes the window's, from the window's creation to its end.
  std::atomic<HWND> QueueWindow{nullptr};
};
