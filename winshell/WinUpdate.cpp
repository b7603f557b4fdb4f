#include "winshell/WinUpdate.h"

#include <commctrl.h>
#include <commdlg.h>
#include <knownfolders.h>
#include <oleacc.h>
#include <shlobj.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <filesystem>

#include "platform/Translation.h"
#include "platform/WideText.h"
#include "update/BlockEncoding.h"
#include "window/Accessibility.h"
#include "window/HighContrast.h"
#include "window/WindowLayout.h"
#include "winshell/LanguageFonts.h"
#include "winshell/PaintedAccessible.h"
#include "winshell/PaintedControl.h"
#include "winshell/RegistrySettings.h"
#include "winshell/StatusLook.h"

namespace {

using namespace qnf::window;
using qnf::N_;
using qnf::Tr;
using qnf::winshell::TFont;
using qnf::winshell::TIcon;
using qnf::winshell::TSelected;

// Wakes the window's thread to run what PostToWindowThread queued.
constexpr UINT kRunQueued = WM_APP + 1;
// What the engine queued is run in slices of this length; the rest waits for a timer, the
// lowest of the window's messages, so that input and painting come first. A fast controller
// queues a status and a progress call per block, faster than they can be painted.
constexpr auto kQueueSlice = std::chrono::milliseconds(10);
constexpr UINT_PTR kQueueTimer = 1;

constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kWindowExStyle = 0;
constexpr int kIconResource = 1;
// "Make text bigger" goes from 100 % to 225 %.
constexpr int kNormalTextScale = 100;
constexpr int kLargestTextScale = 225;
// The longest path the system knows, the most the file dialog can return.
constexpr std::size_t kLongestPath = 32768;
// The air, at the design's DPI, between a button's frame and its text on either side, and between
// the language list's frame and its entries.
constexpr int kButtonTextMargin = 6;
constexpr int kEntryMargin = 3;

// Where `language` stands in the language list, which has kLanguages' order.
int LanguageIndex(qnf::Language language) {
  for (std::size_t i = 0; i < qnf::kLanguages.size(); ++i) {
    if (qnf::kLanguages[i].Id == language) return static_cast<int>(i);
  }
  return 0;
}

// How each kind of control of the design is made.
struct KindDesign {
  ControlKind Kind;
  const wchar_t* ClassName;
  DWORD Style;
  DWORD ExStyle;
};
//   kind, window class, style, extended style
constexpr std::array<KindDesign, 8> kKinds{{
    {ControlKind::Label, WC_STATICW, SS_LEFT | SS_NOPREFIX, 0},
    {ControlKind::Edit, WC_EDITW, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {ControlKind::Button, WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON, 0},
    {ControlKind::CheckBox, WC_BUTTONW, WS_TABSTOP | BS_AUTOCHECKBOX, 0},
    {ControlKind::StatusLine, WC_STATICW, SS_CENTER | SS_NOPREFIX, 0},
    {ControlKind::ProgressBar, PROGRESS_CLASSW, 0, 0},
    {ControlKind::GuideLine, WC_STATICW, SS_CENTER | SS_NOPREFIX, 0},
    {ControlKind::ComboBox, WC_COMBOBOXW, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0},
}};

const KindDesign& KindOf(ControlKind kind) {
  for (const auto& row : kKinds) {
    if (row.Kind == kind) return row;
  }
  return kKinds.front();
}

// The caption in front of an edit box, when `row` is one.
const CaptionDesign* CaptionOf(const ControlDesign& row) {
  for (const auto& caption : kCaptions) {
    if (caption.Caption == row.Id) return &caption;
  }
  return nullptr;
}

// The captions as shown, with the access key that takes the keyboard to the box each names (Alt+F,
// Alt+I): marked in each language's own text, since a Chinese caption carries its key in brackets
// after the words.
struct CaptionKey {
  ControlId Caption;
  std::string_view Text;
};
constexpr std::array<CaptionKey, 2> kCaptionKeys{{
    {kLabel1, N_("&Firmware File:")},
    {kLabel3, N_("&IP Address:")},
}};
// In English, the design's captions with the key on their first letter.
static_assert([] {
  for (const CaptionKey& key : kCaptionKeys) {
    if (!key.Text.starts_with('&') || key.Text.substr(1) != Control(key.Caption).Caption)
      return false;
  }
  return kCaptionKeys.size() == kCaptions.size();
}());

DWORD StyleOf(const ControlDesign& row) {
  DWORD style = WS_CHILD | KindOf(row.Kind).Style;
  // A caption's first letter, underlined, takes the keyboard to the box it names (Alt+F, Alt+I).
  if (CaptionOf(row)) style &= ~static_cast<DWORD>(SS_NOPREFIX);
  // The bar shows only while an update programs, the guide line only after it.
  if (row.Kind != ControlKind::ProgressBar && row.Kind != ControlKind::GuideLine) {
    style |= WS_VISIBLE;
  }
  // The titles sit centred over the window.
  if (row.Kind == ControlKind::Label && row.Font == DesignFont::Title) style |= SS_CENTER;
  return style;
}

std::size_t FontIndex(DesignFont font) {
  for (std::size_t i = 0; i < kFonts.size(); ++i) {
    if (kFonts[i].Font == font) return i;
  }
  return 0;
}

// The window's texts are UTF-8 by the front-end's contract; should one not be, it is still shown.
std::wstring Wide(std::string_view utf8) {
  return qnf::ShownWide(utf8);
}

int TextLineHeight(HWND window, HFONT font) {
  TEXTMETRICW metrics{};
  if (const HDC dc = ::GetDC(window)) {
    {
      const TSelected selected(dc, font);
      ::GetTextMetricsW(dc, &metrics);
    }
    ::ReleaseDC(window, dc);
  }
  return metrics.tmHeight;
}

TFont MakeFont(const FontDesign& design, UINT dpi, qnf::Language language) {
  // At the design's DPI the fonts are the designed ones, bitmap fonts included. Scaled, only
  // outline fonts stay sharp, so a family drawn only as bitmaps gives way to the nearest outline
  // font.
  const DWORD precision = dpi == kDesignDpi ? OUT_DEFAULT_PRECIS : OUT_TT_ONLY_PRECIS;
  return TFont(::CreateFontW(-::MulDiv(design.Pixels, static_cast<int>(dpi), kDesignDpi), 0, 0, 0,
                             FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, precision,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                             Wide(qnf::winshell::FontFamily(design, language)).c_str()));
}

COLORREF ColourOf(const Rgb& rgb) {
  return RGB(rgb.Red, rgb.Green, rgb.Blue);
}

// What a control shows in the language in use: a caption with its access key; the title and the
// tool's version, which are names, as they are.
std::wstring ShownCaption(const ControlDesign& row) {
  for (const CaptionKey& key : kCaptionKeys) {
    if (key.Caption == row.Id) return Wide(Tr(key.Text));
  }
  if (row.Kind == ControlKind::Label && row.Font == DesignFont::Title) return Wide(row.Caption);
  return Wide(Tr(row.Caption));
}

// What `text` takes on the screen in `font`, on one line, its access key's marker not drawn.
SIZE ShownExtent(HWND window, HFONT font, std::wstring_view text) {
  RECT box{};
  if (const HDC dc = ::GetDC(window)) {
    {
      const TSelected selected(dc, font);
      ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &box,
                  DT_CALCRECT | DT_SINGLELINE);
    }
    ::ReleaseDC(window, dc);
  }
  return {box.right - box.left, box.bottom - box.top};
}

Rgb RgbOf(COLORREF colour) {
  return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

// Windows' high contrast is on: the system's colours win over the design's. The flag alone is not
// enough: a high-contrast colour scheme is what the person sees, and Wine and some setups set
// the colours without the flag. The window's ground is the button face (the window colour is
// pure white in the ordinary scheme too).
bool HighContrastOn() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  const bool flag = ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                    (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
  return flag ||
         IsHighContrast(RgbOf(::GetSysColor(COLOR_BTNFACE)), RgbOf(::GetSysColor(COLOR_BTNTEXT)));
}

// Windows' "Make text bigger", in percent: 100 unless the person chose more.
int TextScalePercent() {
  DWORD percent = kNormalTextScale;
  DWORD size = sizeof percent;
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor",
                     RRF_RT_REG_DWORD, nullptr, &percent, &size) != ERROR_SUCCESS) {
    return kNormalTextScale;
  }
  return std::clamp(static_cast<int>(percent), kNormalTextScale, kLargestTextScale);
}

}  // namespace

TWinUpdate::TWinUpdate(HINSTANCE instance)
    : TWindowFrontEnd(RegistrySettingsStore(), TraceFolder()),
      Instance(instance),
      WindowThread(::GetCurrentThreadId()),
      LimeBrush(::CreateSolidBrush(ColourOf(*StatusRgb(qnf::StatusColor::Lime)))),
      RedBrush(::CreateSolidBrush(ColourOf(*StatusRgb(qnf::StatusColor::Red)))) {}

TWinUpdate::~TWinUpdate() {
  if (Window) ::DestroyWindow(Window);
  EndCommandForGood();
}

bool TWinUpdate::Show(int showCommand) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = Instance;
  windowClass.hIcon = static_cast<HICON>(::LoadImageW(
      Instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  windowClass.hIconSm = static_cast<HICON>(
      ::LoadImageW(Instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                   ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  if (!::RegisterClassExW(&windowClass)) return false;

  // The language the person picked in the list, else the system's, before the first text is made.
  qnf::UseLanguage(Settings().WindowLanguage());
  if (!::CreateWindowExW(kWindowExStyle, kClassName, Wide(kWindowCaption).c_str(), kWindowStyle,
                         CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr, nullptr, Instance, this)) {
    return false;
  }
  // Sized only now, for the DPI of the screen the system placed it on.
  const SIZE size = WindowSize();
  ::SetWindowPos(Window, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(Window, showCommand);
  ::UpdateWindow(Window);
  return true;
}

LRESULT CALLBACK TWinUpdate::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<TWinUpdate*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->Window = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TWinUpdate*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT TWinUpdate::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    HANDLE_MSG(Window, WM_CREATE, OnCreate);
    HANDLE_MSG(Window, WM_DESTROY, OnDestroy);
    HANDLE_MSG(Window, WM_NCDESTROY, OnNCDestroy);
    HANDLE_MSG(Window, WM_CLOSE, OnClose);
    HANDLE_MSG(Window, WM_COMMAND, OnCommand);
    HANDLE_MSG(Window, WM_CTLCOLORSTATIC, OnCtlColorStatic);
    HANDLE_MSG(Window, WM_SETCURSOR, OnSetCursor);
    HANDLE_MSG(Window, WM_GETMINMAXINFO, OnGetMinMaxInfo);
    HANDLE_MSG(Window, WM_ACTIVATE, OnActivate);
    HANDLE_MSG(Window, WM_SETFOCUS, OnSetFocus);
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
      OnSettingChange();
      break;
    case WM_NEXTDLGCTL:
      OnNextDialogControl(wParam, LOWORD(lParam) != 0);
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case kRunQueued:
      RunQueued();
      return 0;
    case WM_TIMER:
      if (wParam != kQueueTimer) break;
      ::KillTimer(Window, kQueueTimer);
      RunQueued();
      return 0;
  }
  if (message == TaskbarButtonCreated && TaskbarButtonCreated != 0) {
    // Made again whenever the shell restarts; the last one made is the one to use.
    if (TaskbarButton) TaskbarButton->Release();
    TaskbarButton = nullptr;
    void* button = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ITaskbarList3, &button))) {
      TaskbarButton = static_cast<ITaskbarList3*>(button);
      if (FAILED(TaskbarButton->HrInit())) {
        TaskbarButton->Release();
        TaskbarButton = nullptr;
      }
    }
    return 0;
  }
  return ::DefWindowProcW(Window, message, wParam, lParam);
}

BOOL TWinUpdate::OnCreate(HWND, LPCREATESTRUCT) {
  TaskbarButtonCreated = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
  if (const UINT dpi = ::GetDpiForWindow(Window)) Dpi = dpi;
  TextScale = TextScalePercent();
  HighContrast = HighContrastOn();
  CreateControls();
  ApplyDesign();

  ShowStartingValues();
  QueueWindow = Window;
  Ready = true;
  return TRUE;
}

void TWinUpdate::CreateControls() {
  // In the table's order, which is the tab order.
  for (const ControlDesign& row : kControls) {
    ::CreateWindowExW(KindOf(row.Kind).ExStyle, KindOf(row.Kind).ClassName,
                      ShownCaption(row).c_str(), StyleOf(row), 0, 0, 0, 0, Window,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.Id)), Instance, nullptr);
  }
  // Both are painted their own way, each in its design font.
  qnf::winshell::PaintWith(Child(kPrompt), [this](HWND control, HDC dc) {
    qnf::winshell::PaintStatusLine(control, dc, FontOf(qnf::window::Control(kPrompt).Font));
  });
  qnf::winshell::PaintWith(Child(kProgress), [this](HWND control, HDC dc) {
    qnf::winshell::PaintProgressBar(control, dc, FontOf(qnf::window::Control(kProgress).Font),
                                    HighContrast);
  });
  // Each language in its own name, so that a person who reads none of the others finds theirs.
  const HWND list = Child(kLanguage);
  for (const qnf::LanguageInfo& language : qnf::kLanguages) {
    ComboBox_AddString(list, Wide(language.Name).c_str());
  }
  ComboBox_SetCurSel(list, LanguageIndex(qnf::CurrentLanguage()));
  StatusAccessible = std::make_unique<qnf::winshell::TPaintedAccessible>(
      Child(kPrompt), qnf::winshell::TPaintedAccessible::Kind::StatusLine, Wide(Tr(kStatusName)));
  ProgressAccessible = std::make_unique<qnf::winshell::TPaintedAccessible>(
      Child(kProgress), qnf::winshell::TPaintedAccessible::Kind::ProgressBar,
      Wide(ProgressName(ProgressView{})));
  if (FAILED(::CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAccPropServices, reinterpret_cast<void**>(&NameServices)))) {
    NameServices = nullptr;
  }
  NameControls();
}

void TWinUpdate::NameControls() {
  // The captions sit before their boxes, which is where the system looks for a box's name, but it
  // would keep the colon and the access key; the name is given outright, as is the language
  // list's, which has no caption. Where the service is missing, the captions still name the boxes.
  if (!NameServices) return;
  const auto name = [this](ControlId control, std::string_view text) {
    NameServices->SetHwndPropStr(Child(control), static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                 PROPID_ACC_NAME, Wide(text).c_str());
  };
  for (const CaptionDesign& caption : kCaptions) {
    name(caption.Names, CaptionName(Tr(qnf::window::Control(caption.Caption).Caption)));
  }
  name(kLanguage, Tr(kLanguageName));
}

void TWinUpdate::LanguagePicked(int index) {
  if (index < 0 || index >= static_cast<int>(qnf::kLanguages.size())) return;
  const qnf::Language language = qnf::kLanguages[static_cast<std::size_t>(index)].Id;
  // A pick is kept even when it is the system's language: it holds should the system's change.
  Settings().SetWindowLanguage(language);
  if (language == qnf::CurrentLanguage()) return;
  qnf::UseLanguage(language);
  for (const ControlDesign& row : kControls) {
    if (!row.Caption.empty()) ::SetWindowTextW(Child(row.Id), ShownCaption(row).c_str());
  }
  NameControls();
  if (StatusAccessible) {
    StatusAccessible->Update(Wide(Tr(kStatusName)), qnf::winshell::WindowText(Child(kPrompt)));
  }
  // Longer or shorter texts, and for Chinese another font: laid out anew.
  ApplyDesign();
}

void TWinUpdate::ApplyDesign() {
  decltype(Fonts) fresh;
  for (std::size_t i = 0; i < kFonts.size(); ++i) {
    fresh[i] = MakeFont(kFonts[i], LayoutDpi(), qnf::CurrentLanguage());
  }
  // The controls take the new fonts before the old ones, left in `fresh`, are deleted.
  Fonts.swap(fresh);
  for (const ControlDesign& row : kControls) {
    const HWND control = Child(row.Id);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(row.Font)), FALSE);
    const RECT box = Placement(row);
    int height = box.bottom - box.top;
    // A drop-down list's window holds its open list too: room for every language.
    if (row.Kind == ControlKind::ComboBox) {
      height += static_cast<int>(qnf::kLanguages.size()) *
                    (TextLineHeight(control, FontOf(row.Font)) + Scaled(2)) +
                2 * ::GetSystemMetricsForDpi(SM_CYEDGE, LayoutDpi());
    }
    ::SetWindowPos(control, nullptr, box.left, box.top, box.right - box.left, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  PlaceGuideAndButtons();

  // Each icon drawn at its size for this DPI rather than scaled from another.
  const auto icon = [this](int metric) {
    const int size = ::GetSystemMetricsForDpi(metric, Dpi);
    return TIcon(static_cast<HICON>(::LoadImageW(Instance, MAKEINTRESOURCEW(kIconResource),
                                                 IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
  };
  TIcon big = icon(SM_CXICON);
  TIcon small = icon(SM_CXSMICON);
  ::SendMessageW(Window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
  ::SendMessageW(Window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
  BigIcon.swap(big);
  SmallIcon.swap(small);
}

RECT TWinUpdate::Placement(const ControlDesign& row) const {
  // What the text needs in the font for this DPI; the rule for the box is the window's shared one.
  SIZE needed{};
  switch (row.Kind) {
    case ControlKind::Label:
      needed = ShownExtent(Child(row.Id), FontOf(row.Font), ShownCaption(row));
      break;
    case ControlKind::CheckBox:
      needed = ShownExtent(Child(row.Id), FontOf(row.Font), ShownCaption(row));
      needed.cx += ::GetSystemMetricsForDpi(SM_CXMENUCHECK, LayoutDpi()) +
                   2 * ::GetSystemMetricsForDpi(SM_CXEDGE, LayoutDpi());
      break;
    case ControlKind::Edit:
      // One line, the sunken frame, and a pixel of air above and below the line.
      needed.cy = TextLineHeight(Child(row.Id), FontOf(row.Font)) +
                  2 * ::GetSystemMetricsForDpi(SM_CYEDGE, LayoutDpi()) + 2 * Scaled(1);
      break;
    case ControlKind::ComboBox:
      // Its longest entry, the drop-down arrow, the frame and the entry's margins.
      for (const qnf::LanguageInfo& language : qnf::kLanguages) {
        needed.cx = std::max(needed.cx,
                             ShownExtent(Child(row.Id), FontOf(row.Font), Wide(language.Name)).cx);
      }
      needed.cx += ::GetSystemMetricsForDpi(SM_CXVSCROLL, LayoutDpi()) +
                   2 * ::GetSystemMetricsForDpi(SM_CXEDGE, LayoutDpi()) + 2 * Scaled(kEntryMargin);
      break;
    default:
      break;
  }
  const Box box = LaidOutBox(row, needed.cx, needed.cy, static_cast<int>(LayoutDpi()));
  return {box.Left, box.Top, box.Right, box.Bottom};
}

int TWinUpdate::Scaled(int designPixels) const {
  return ::MulDiv(designPixels, static_cast<int>(LayoutDpi()), kDesignDpi);
}

UINT TWinUpdate::LayoutDpi() const {
  // Bigger text takes the window with it, as a higher DPI would, so that no text is cut.
  return static_cast<UINT>(::MulDiv(static_cast<int>(Dpi), TextScale, kNormalTextScale));
}

SIZE TWinUpdate::WindowSize() const {
  RECT frame{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
  ::AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, Dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

HFONT TWinUpdate::FontOf(DesignFont font) const {
  return Fonts[FontIndex(font)].get();
}

HWND TWinUpdate::Child(ControlId id) const {
  return ::GetDlgItem(Window, id);
}

void TWinUpdate::OnDestroy(HWND) {
  // The engine may still be reaching for the controls; it ends before they go.
  EndCommandForGood();
  if (NameServices) {
    const MSAAPROPID named[] = {PROPID_ACC_NAME};
    for (const CaptionDesign& caption : kCaptions) {
      NameServices->ClearHwndProps(Child(caption.Names), static_cast<DWORD>(OBJID_CLIENT),
                                   CHILDID_SELF, named, 1);
    }
    NameServices->ClearHwndProps(Child(kLanguage), static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                 named, 1);
    NameServices->Release();
    NameServices = nullptr;
  }
  ::PostQuitMessage(0);
}

void TWinUpdate::OnNCDestroy(HWND window) {
  QueueWindow = nullptr;
  if (TaskbarButton) TaskbarButton->Release();
  TaskbarButton = nullptr;
  Calls().Close();
  Ready = false;
  Window = nullptr;
  ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  ::DefWindowProcW(window, WM_NCDESTROY, 0, 0);
}

void TWinUpdate::OnClose(HWND) {
  if (CloseRequested()) ::DestroyWindow(Window);
}

void TWinUpdate::CloseWindow() {
  ::DestroyWindow(Window);
}

void TWinUpdate::OnCommand(HWND, int id, HWND control, UINT notification) {
  // Enter and Esc arrive as IDOK and IDCANCEL, which no control has: there is no default or
  // cancel button. Enter presses the button that has the focus, and does nothing elsewhere.
  if (!Ready) return;
  if (id == IDOK && notification == BN_CLICKED) {
    const HWND focus = ::GetFocus();
    if (::GetParent(focus) == Window && ::IsWindowEnabled(focus) &&
        (::SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON)) {
      ::SendMessageW(focus, BM_CLICK, 0, 0);
    }
    return;
  }
  switch (id) {
    case kPGMFileName:
      if (notification == EN_CHANGE)
        FileNameChanged(qnf::Utf8FromWide(qnf::winshell::WindowText(control)));
      break;
    case kIPAddress:
      if (notification == EN_CHANGE)
        AddressChanged(qnf::Utf8FromWide(qnf::winshell::WindowText(control)));
      break;
    case kUsingDongle:
      if (notification == BN_CLICKED) DongleChanged(Button_GetCheck(control) == BST_CHECKED);
      break;
    case kSelectPGMFile:
      if (notification == BN_CLICKED) BrowseClicked();
      break;
    case kPGMLoad:
      if (notification == BN_CLICKED) UpdateClicked();
      break;
    case kVersion:
      if (notification == BN_CLICKED) VersionClicked();
      break;
    case kLanguage:
      if (notification == CBN_SELCHANGE) LanguagePicked(ComboBox_GetCurSel(control));
      break;
    default:
      break;
  }
}

HBRUSH TWinUpdate::OnCtlColorStatic(HWND, HDC dc, HWND control, int) {
  const ControlDesign& row = qnf::window::Control(static_cast<ControlId>(::GetDlgCtrlID(control)));
  // An edit box keeps the grey text of its disabled state.
  if (row.Kind != ControlKind::Edit) ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  if (row.Id == kPrompt) {
    const qnf::winshell::StatusLook look =
        qnf::winshell::StatusLookFor(StatusBackground, HighContrast);
    ::SetTextColor(dc, ::GetSysColor(look.SystemText));
    if (look.Design) {
      ::SetBkColor(dc, ColourOf(*look.Design));
      return (StatusBackground == qnf::StatusColor::Lime ? LimeBrush : RedBrush).get();
    }
    ::SetBkColor(dc, ::GetSysColor(look.SystemBackground));
    return ::GetSysColorBrush(look.SystemBackground);
  }
  ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
  return ::GetSysColorBrush(COLOR_BTNFACE);
}

BOOL TWinUpdate::OnSetCursor(HWND window, HWND cursorWindow, UINT hitTest, UINT mouseMessage) {
  // The window still answers while a command runs, so the arrow stays, with the sign of work.
  if (Busy() && hitTest == HTCLIENT) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_APPSTARTING));
    return TRUE;
  }
  return FORWARD_WM_SETCURSOR(window, cursorWindow, hitTest, mouseMessage, ::DefWindowProcW);
}

void TWinUpdate::OnGetMinMaxInfo(HWND, LPMINMAXINFO limits) {
  const SIZE size = WindowSize();
  limits->ptMinTrackSize = {size.cx, size.cy};
}

void TWinUpdate::OnActivate(HWND window, UINT state, HWND other, BOOL minimized) {
  // The focus comes back where the person left it.
  if (state == WA_INACTIVE) {
    const HWND focus = ::GetFocus();
    if (focus && ::IsChild(Window, focus)) FocusBeforeDeactivation = focus;
  }
  FORWARD_WM_ACTIVATE(window, state, other, minimized, ::DefWindowProcW);
}

void TWinUpdate::OnSetFocus(HWND, HWND) {
  RestoreFocus();
}

void TWinUpdate::OnNextDialogControl(WPARAM target, bool handle) {
  // Where the dialog manager (IsDialogMessage) moves the focus for Tab and the mnemonics, as a
  // dialog's own procedure would: to the given control, or the next or previous in tab order.
  const HWND focus = ::GetFocus();
  HWND next =
      handle ? reinterpret_cast<HWND>(target)
             : ::GetNextDlgTabItem(Window, ::IsChild(Window, focus) ? focus : nullptr, target != 0);
  if (!next || !::IsChild(Window, next)) return;
  ::SetFocus(next);
  // A box reached from the keyboard has its text selected, ready to be typed over.
  if (::SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) Edit_SetSel(next, 0, -1);
}

void TWinUpdate::OnSettingChange() {
  const bool contrast = HighContrastOn();
  const int scale = TextScalePercent();
  if (contrast != HighContrast) {
    HighContrast = contrast;
    ::RedrawWindow(Window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  if (scale != TextScale) {
    TextScale = scale;
    ApplyDesign();
    const SIZE size = WindowSize();
    ::SetWindowPos(Window, nullptr, 0, 0, size.cx, size.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void TWinUpdate::RestoreFocus() {
  HWND target = FocusBeforeDeactivation;
  if (!target || !::IsWindowEnabled(target)) target = ::GetNextDlgTabItem(Window, nullptr, FALSE);
  if (target) ::SetFocus(target);
}

void TWinUpdate::OnDpiChanged(UINT dpi, const RECT& suggested) {
  Dpi = dpi;
  ApplyDesign();
  ::SetWindowPos(Window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- The engine's side ---------------------------------------------------------------------

bool TWinUpdate::OnWindowThreadNow() const {
  return ::GetCurrentThreadId() == WindowThread;
}

void TWinUpdate::WakeWindowThread() {
  if (const HWND window = QueueWindow) ::PostMessageW(window, kRunQueued, 0, 0);
}

void TWinUpdate::RunQueued() {
  if (Calls().RunSlice(kQueueSlice) != TCallQueue::SliceEnd::TimeUp || !Window) return;
  // The rest after a timer, the lowest of the window's messages, so that input and painting
  // come first.
  if (!::SetTimer(Window, kQueueTimer, USER_TIMER_MINIMUM, nullptr)) {
    ::PostMessageW(Window, kRunQueued, 0, 0);
  }
}

void TWinUpdate::ApplyStatus(const std::string& text) {
  const std::wstring shown = Wide(text);
  ::SetWindowTextW(Child(kPrompt), shown.c_str());
  if (StatusAccessible) StatusAccessible->Update(Wide(Tr(kStatusName)), shown);
}

void TWinUpdate::Announce(const std::string& text) {
  if (StatusAccessible) StatusAccessible->Announce(Wide(text));
}

void TWinUpdate::ApplyStatusColor(qnf::StatusColor color) {
  StatusBackground = color;
  ::InvalidateRect(Child(kPrompt), nullptr, FALSE);
}

void TWinUpdate::SetControlEnabled(ControlId control, bool enabled) {
  const HWND target = Child(control);
  // A disabled control would take the keyboard's focus with it; it goes on to the next one.
  if (!enabled && ::GetFocus() == target) {
    if (const HWND next = ::GetNextDlgTabItem(Window, target, FALSE); next && next != target) {
      ::SetFocus(next);
    }
  }
  ::EnableWindow(target, enabled);
}

std::optional<ControlId> TWinUpdate::FocusedControl() const {
  // While a box or another program is in front, where the focus comes back to.
  HWND focus = ::GetFocus();
  if (!focus || ::GetParent(focus) != Window) focus = FocusBeforeDeactivation;
  if (!focus || ::GetParent(focus) != Window) return std::nullopt;
  const int id = ::GetDlgCtrlID(focus);
  for (const ControlDesign& row : kControls) {
    if (row.Id == id) return row.Id;
  }
  return std::nullopt;
}

void TWinUpdate::FocusControl(ControlId control) {
  const HWND target = Child(control);
  if (!target) return;
  if (::GetActiveWindow() == Window) {
    ::SetFocus(target);
  } else {
    FocusBeforeDeactivation = target;
  }
}

void TWinUpdate::ShowBox(BoxIcon icon, const std::string& title, const std::string& text,
                         const std::string& details) {
  const std::wstring caption = Wide(title), content = Wide(text), more = Wide(details);
  // The system's box with details: a task dialog with the message box's caption, icon, text and
  // one OK button, the details folded away behind its own "See details".
  TASKDIALOGCONFIG box{};
  box.cbSize = sizeof box;
  box.hwndParent = Window;
  box.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  box.dwCommonButtons = TDCBF_OK_BUTTON;
  box.pszWindowTitle = caption.c_str();
  box.pszMainIcon = icon == BoxIcon::Warning ? TD_WARNING_ICON : TD_ERROR_ICON;
  box.pszContent = content.c_str();
  if (!more.empty()) box.pszExpandedInformation = more.c_str();
  if (SUCCEEDED(::TaskDialogIndirect(&box, nullptr, nullptr, nullptr))) return;
  // Should the system refuse it, the person still learns what happened and why.
  const std::wstring all = more.empty() ? content : content + L"\n\n" + more;
  ::MessageBoxW(Window, all.c_str(), caption.c_str(),
                MB_OK | (icon == BoxIcon::Warning ? MB_ICONWARNING : MB_ICONERROR));
}

void TWinUpdate::ApplyProgress(const std::optional<ProgressView>& view) {
  const HWND bar = Child(kProgress);
  if (!view) {
    ::ShowWindow(bar, SW_HIDE);
    if (TaskbarButton) TaskbarButton->SetProgressState(Window, TBPF_NOPROGRESS);
    return;
  }
  if (TaskbarButton) {
    TaskbarButton->SetProgressValue(Window, static_cast<ULONGLONG>(view->Done),
                                    static_cast<ULONGLONG>(view->Total));
  }
  if (ProgressAccessible) {
    ProgressAccessible->Update(Wide(ProgressName(*view)), Wide(view->Text), view->Percent());
  }
  ::SendMessageW(bar, PBM_SETRANGE32, 0, view->Total);
  ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(view->Done), 0);
  // Kept as the bar's own text, where its painting, and anyone reading the window, find it.
  ::SetWindowTextW(bar, Wide(view->Text).c_str());
  ::InvalidateRect(bar, nullptr, FALSE);
  ::ShowWindow(bar, SW_SHOWNA);
}

bool TWinUpdate::AskYesNo(const std::string& title, const std::string& text) {
  return ::MessageBoxW(Window, Wide(text).c_str(), Wide(title).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void TWinUpdate::ApplyConfirmation(const std::string& text) {
  const HWND line = Child(kConfirmation);
  ::SetWindowTextW(line, Wide(text).c_str());
  GuideShown = !text.empty();
  // Shown, the row takes its lines and the buttons move below it; hidden, they go back.
  PlaceGuideAndButtons();
  ::ShowWindow(line, GuideShown ? SW_SHOWNA : SW_HIDE);
}

void TWinUpdate::PlaceGuideAndButtons() {
  const HWND line = Child(kConfirmation);
  // Measured on the window's own device context: the row's is not to be had while it is hidden.
  const GuideLayout guide = LaidOutGuide(
      kGuideLines * TextLineHeight(Window, FontOf(qnf::window::Control(kConfirmation).Font)),
      static_cast<int>(LayoutDpi()));
  const auto place = [](HWND control, const Box& box) {
    ::SetWindowPos(control, nullptr, box.Left, box.Top, box.Width(), box.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(line, guide.Row);
  // Each button as wide as its text in the language shown needs, the file box giving way to
  // Browse; the file box keeps the height its line needs.
  const auto width = [this](ControlId id) {
    const ControlDesign& row = qnf::window::Control(id);
    return ShownExtent(Child(id), FontOf(row.Font), ShownCaption(row)).cx +
           2 * ::GetSystemMetricsForDpi(SM_CXEDGE, LayoutDpi()) + 2 * Scaled(kButtonTextMargin);
  };
  const ButtonsLayout buttons = LaidOutButtons(width(kSelectPGMFile), width(kPGMLoad),
                                               width(kVersion), static_cast<int>(LayoutDpi()));
  const RECT file = Placement(qnf::window::Control(kPGMFileName));
  place(Child(kPGMFileName), Box{buttons.FileBox.Left, static_cast<int>(file.top),
                                 buttons.FileBox.Right, static_cast<int>(file.bottom)});
  place(Child(kSelectPGMFile), buttons.Browse);
  const int down = GuideShown ? guide.ButtonsDown : 0;
  place(Child(kPGMLoad), MovedDown(buttons.Update, down));
  place(Child(kVersion), MovedDown(buttons.Version, down));
  ::RedrawWindow(Window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TWinUpdate::AskForAttention() {
  if (!Window || ::GetForegroundWindow() == Window) return;
  // Flashes until the person brings the window to the front.
  FLASHWINFO flash{sizeof flash, Window, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
  ::FlashWindowEx(&flash);
}

void TWinUpdate::ApplyBusy(bool) {
  // The cursor changes at once where it rests, not only at the next move of the mouse.
  POINT at{};
  if (!::GetCursorPos(&at)) return;
  const HWND under = ::WindowFromPoint(at);
  if (under != Window && !::IsChild(Window, under)) return;
  const auto hitTest = ::SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
  ::SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                 MAKELPARAM(hitTest, WM_MOUSEMOVE));
}

std::optional<std::string> TWinUpdate::AskForImage(const std::string& last,
                                                   const std::string& startFolder) {
  // Description and pattern, each ended by a NUL, and the list by one more (c_str's).
  const std::wstring filter =
      Wide(Tr(kFirmwareFilterName)) + L'\0' + Wide(kFirmwarePattern) + L'\0';
  const std::wstring suffix = Wide(kFirmwareSuffix);
  // Opens on the file chosen last, in its folder; before that in the given one, since the
  // system's choice is the folder the program was started in.
  std::wstring chosen = Wide(last);
  const std::wstring folder =
      last.empty() ? Wide(startFolder) : std::filesystem::path(chosen).parent_path().native();
  chosen.resize(kLongestPath, L'\0');

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = Window;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrDefExt = suffix.c_str();
  // The file need not exist: the update says so when it does not. The working folder stays.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLESIZING;
  if (!::GetOpenFileNameW(&dialog)) return std::nullopt;
  chosen.resize(std::wcslen(chosen.c_str()));
  return qnf::Utf8FromWide(chosen);
}

std::string TWinUpdate::DocumentsFolder() const {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &path))) {
    folder = qnf::Utf8FromWide(path);
  }
  ::CoTaskMemFree(path);
  return folder;
}

void TWinUpdate::SetEditText(ControlId edit, const std::string& text) {
  ::SetWindowTextW(Child(edit), Wide(text).c_str());
}

void TWinUpdate::SetTicked(ControlId checkBox, bool ticked) {
  Button_SetCheck(Child(checkBox), ticked ? BST_CHECKED : BST_UNCHECKED);
}

std::string TWinUpdate::ProgramTitle() const {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return ApplicationTitle(qnf::Utf8FromWide(path));
}
