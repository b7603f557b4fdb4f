// What a screen reader learns of the window, and a first session with the keyboard alone.
// Wine's UI Automation client cannot walk the window from outside, but it can ask a control's
// provider for its own properties (not yet those of its patterns: the bar's range and the
// texts as values), which is what these tests do with the painted status line and progress bar. The
// announcements are the window's live-region events, which readers without UI Automation's
// notification (and Wine, which has none) follow.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, on which they build.
#include <commctrl.h>
#include <oleacc.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Images.h"
#include "MessageBoxes.h"
#include "ScreenPixels.h"
#include "WindowFixture.h"
#include "WindowRegistry.h"
#include "platform/WideText.h"
#include "window/WindowDesign.h"
#include "winshell/PaintedControl.h"
#include "winshell/StatusLook.h"

namespace qnf::driver {
namespace {

using namespace std::chrono;
using namespace qnf::window;

constexpr long kUiaControlTypeProperty = 30003;
constexpr long kUiaNameProperty = 30005;
constexpr long kUiaHelpTextProperty = 30013;
constexpr long kUiaLiveSettingProperty = 30135;
constexpr long kProgressBarControlType = 50012;
constexpr long kStatusBarControlType = 50017;
constexpr long kLivePolite = 1;
// What a key or an announcement may take to arrive under a loaded Wine.
constexpr milliseconds kKeyLimit{15000};
constexpr milliseconds kAnnounceLimit{15000};

// UI Automation's client side, as far as Wine has it: a control's element by its window, and
// one property of it.
class TUiaClient {
 public:
  TUiaClient() : Library(::LoadLibraryW(L"uiautomationcore.dll")) {
    if (!Library) return;
    NodeFromHandle = reinterpret_cast<decltype(NodeFromHandle)>(
        reinterpret_cast<void*>(::GetProcAddress(Library, "UiaNodeFromHandle")));
    GetPropertyValue = reinterpret_cast<decltype(GetPropertyValue)>(
        reinterpret_cast<void*>(::GetProcAddress(Library, "UiaGetPropertyValue")));
    NodeRelease = reinterpret_cast<decltype(NodeRelease)>(
        reinterpret_cast<void*>(::GetProcAddress(Library, "UiaNodeRelease")));
  }
  bool Usable() const { return NodeFromHandle && GetPropertyValue && NodeRelease; }

  // The property's value as text (a string), a number (an integer or a double), or nothing.
  struct Value {
    std::optional<std::wstring> Text;
    std::optional<double> Number;
  };
  Value Property(HWND control, long property) const {
    Value value;
    void* node = nullptr;
    if (FAILED(NodeFromHandle(control, &node)) || !node) return value;
    VARIANT v;
    ::VariantInit(&v);
    if (SUCCEEDED(GetPropertyValue(node, property, &v))) {
      if (v.vt == VT_BSTR) value.Text = std::wstring(v.bstrVal, ::SysStringLen(v.bstrVal));
      if (v.vt == VT_I4) value.Number = v.lVal;
      if (v.vt == VT_R8) value.Number = v.dblVal;
    }
    ::VariantClear(&v);
    NodeRelease(node);
    return value;
  }

 private:
  HMODULE Library;
  HRESULT(WINAPI* NodeFromHandle)(HWND, void**) = nullptr;
  HRESULT(WINAPI* GetPropertyValue)(void*, long, VARIANT*) = nullptr;
  BOOL(WINAPI* NodeRelease)(void*) = nullptr;
};

// The live-region events the window raises, as a reader's hook sees them.
class TAnnouncements {
 public:
  explicit TAnnouncements(DWORD processId) {
    Seen().clear();
    Hook = ::SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED,
                             nullptr, &TAnnouncements::Heard, processId, 0, WINEVENT_OUTOFCONTEXT);
  }
  ~TAnnouncements() {
    if (Hook) ::UnhookWinEvent(Hook);
  }
  bool Hooked() const { return Hook != nullptr; }
  // The windows each event came from, in order; the hook's calls arrive while this thread
  // takes its messages.
  const std::vector<HWND>& Windows() const {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    return Seen();
  }

 private:
  static std::vector<HWND>& Seen() {
    static std::vector<HWND> seen;
    return seen;
  }
  static void CALLBACK Heard(HWINEVENTHOOK, DWORD, HWND window, LONG, LONG, DWORD, DWORD) {
    Seen().push_back(window);
  }
  HWINEVENTHOOK Hook = nullptr;
};

using AccessibilityTest = WindowFixture;

// The painted controls through their provider while an update runs against the simulator: the
// bar's name, range and value as it moves, the status line's role and text, and each new status
// announced from the status line.
TEST_F(AccessibilityTest, ThePaintedControlsTellAScreenReaderWhatTheyShow) {
  const TUiaClient uia;
  ASSERT_TRUE(uia.Usable());
  // A late reply holds the update mid-way, long enough to read the bar.
  auto options = BootLoaderOptions(kProfile0B);
  options.insert(options.end(), {L"--fault", L"block:4:delay:1500"});
  StartSimulator(options);
  const auto path = WriteImage(L"image.QNF", ImageOf(kProfile0B, 0x200));
  StartWindow();
  const HWND status = Window->Control(kPrompt);
  const HWND bar = Window->Control(kProgress);
  EXPECT_EQ(uia.Property(status, kUiaControlTypeProperty).Number, kStatusBarControlType);
  EXPECT_EQ(uia.Property(status, kUiaNameProperty).Text, L"Status");
  EXPECT_EQ(uia.Property(status, kUiaLiveSettingProperty).Number, kLivePolite);
  EXPECT_EQ(uia.Property(bar, kUiaControlTypeProperty).Number, kProgressBarControlType);

  const TAnnouncements announcements(Window->ProcessId());
  ASSERT_TRUE(announcements.Hooked());
  Window->Type(kIPAddress, L"127.0.0.1");
  Window->Type(kPGMFileName, path.native());
  Window->Click(kPGMLoad);
  // Read while the bar stands still, held at the fourth of eight blocks: the window's texts
  // are the same before and after the provider's.
  std::wstring shown, statusShown;
  std::optional<std::wstring> barText, statusText;
  ASSERT_TRUE(WaitFor([&] {
    if (!Window->Visible(kProgress)) return false;
    shown = Window->Text(kProgress);
    statusShown = Window->Status();
    if (!statusShown.ends_with(L"% of MCU 1")) return false;
    barText = uia.Property(bar, kUiaHelpTextProperty).Text;
    statusText = uia.Property(status, kUiaHelpTextProperty).Text;
    return Window->Text(kProgress) == shown && Window->Status() == statusShown;
  })) << testing::PrintToString(Window->Status());
  EXPECT_EQ(barText, shown);
  EXPECT_EQ(statusText, statusShown);
  EXPECT_EQ(uia.Property(bar, kUiaNameProperty).Text, L"Firmware update");
  const std::size_t heardMidway = announcements.Windows().size();
  EXPECT_GE(heardMidway, 1u) << "the connecting and programming statuses";

  ASSERT_TRUE(WaitForEnd(kUpdateComplete)) << testing::PrintToString(Window->Status());
  EXPECT_EQ(uia.Property(status, kUiaHelpTextProperty).Text, kUpdateComplete);
  // The outcome announced too, and every announcement from the status line.
  EXPECT_TRUE(
      WaitFor([&] { return announcements.Windows().size() > heardMidway; }, kAnnounceLimit));
  for (const HWND from : announcements.Windows()) EXPECT_EQ(from, status);
}

// The first session without a mouse, by keys alone in the design's tab order: the file typed,
// Tab past Browse to the address, the captions' mnemonics, Update pressed with Enter, the outcome
// read from the status line; MC Version by Alt+V, its box closed with Enter.
TEST_F(AccessibilityTest, AFirstSessionWithTheKeyboardAlone) {
  StartSimulator(BootLoaderOptions(kProfile0B));
  const auto path = WriteImage(L"image.QNF", ImageOf(kProfile0B, 0x200));
  StartWindow();
  const auto focusOn = [&](ControlId id) {
    return WaitFor([&] { return Window->Focus() == Window->Control(id); }, kKeyLimit);
  };
  ASSERT_TRUE(focusOn(kPGMFileName)) << "the file box has the focus at start";
  Window->TypeKeys(path.native());
  ASSERT_TRUE(WaitFor([&] { return Window->Text(kPGMFileName) == path.native(); }, kKeyLimit));

  Window->PressKey(VK_TAB);
  ASSERT_TRUE(focusOn(kSelectPGMFile));
  Window->PressKey(VK_TAB);
  ASSERT_TRUE(focusOn(kIPAddress));
  Window->TypeKeys(L"127.0.0.1");
  ASSERT_TRUE(WaitFor([&] { return Window->Text(kIPAddress) == L"127.0.0.1"; }, kKeyLimit));
  // Each caption takes the keyboard to its box; Enter in a box presses nothing.
  Window->PressAlt(L'f');
  ASSERT_TRUE(focusOn(kPGMFileName));
  Window->PressAlt(L'i');
  ASSERT_TRUE(focusOn(kIPAddress));
  Window->PressKey(VK_RETURN);

  // Tab on to Update, the dongle's box behind the buttons; Enter presses the focused button.
  Window->PressKey(VK_TAB);
  ASSERT_TRUE(focusOn(kPGMLoad));
  EXPECT_EQ(Window->Status(), L"") << "Enter in the address box pressed something";
  EXPECT_NE(HIWORD(SendMessageW(Window->Main(), DM_GETDEFID, 0, 0)), DC_HASDEFID)
      << "the window has a default button";
  Window->PressKey(VK_RETURN);
  ASSERT_TRUE(WaitForEnd(kUpdateComplete)) << testing::PrintToString(Window->Status());
  Simulator->Stop();

  // No controller answers now: the box says so, and Enter closes it.
  Window->PressAlt(L'v');
  const HWND box = WaitForDialog();
  ASSERT_TRUE(box);
  EXPECT_EQ(ReadMessageBox(box).Text, L"Can not connect to a motor controller.");
  ASSERT_TRUE(WaitFor(
      [&] { return Window->Focus() && GetAncestor(Window->Focus(), GA_ROOT) == box; }, kKeyLimit));
  Window->PressKey(VK_RETURN);
  EXPECT_TRUE(WaitFor([&] { return Window->Dialogs().empty(); }, kKeyLimit));
  EXPECT_TRUE(WaitForEnd(L""));

  // The focus is back on MC Version, given by the window rather than by Tab: Enter presses it
  // all the same.
  ASSERT_TRUE(focusOn(kVersion));
  Window->PressKey(VK_RETURN);
  const HWND again = WaitForDialog();
  ASSERT_TRUE(again) << "Enter did not press the focused button";
  ASSERT_TRUE(
      WaitFor([&] { return Window->Focus() && GetAncestor(Window->Focus(), GA_ROOT) == again; },
              kKeyLimit));
  // Esc would close it on Windows; Wine's task dialog without a Cancel button ignores it.
  Window->PressKey(VK_RETURN);
  EXPECT_TRUE(WaitFor([&] { return Window->Dialogs().empty(); }, kKeyLimit));
}

// The status line in and out of high contrast, the window's rule fed the flag (Wine cannot turn
// high contrast on): the theme's window colours whatever the outcome, the design's colours
// exactly without it.
TEST(StatusLook, HighContrastGivesTheThemesColoursAndOtherwiseTheDesigns) {
  struct Case {
    StatusColor Color;
    bool HighContrast;
    std::optional<COLORREF> Design;
    int Background;
  };
  const Case cases[] = {
      {StatusColor::Lime, false, RGB(0, 255, 0), COLOR_BTNFACE},
      {StatusColor::Red, false, RGB(255, 0, 0), COLOR_BTNFACE},
      {StatusColor::BtnFace, false, std::nullopt, COLOR_BTNFACE},
      {StatusColor::Lime, true, std::nullopt, COLOR_WINDOW},
      {StatusColor::Red, true, std::nullopt, COLOR_WINDOW},
      {StatusColor::BtnFace, true, std::nullopt, COLOR_WINDOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.Color) << (c.HighContrast ? " high" : ""));
    const winshell::StatusLook look = winshell::StatusLookFor(c.Color, c.HighContrast);
    const std::optional<COLORREF> design =
        look.Design ? std::optional(RGB(look.Design->Red, look.Design->Green, look.Design->Blue))
                    : std::nullopt;
    EXPECT_EQ(design, c.Design);
    if (!look.Design) {
      EXPECT_EQ(look.SystemBackground, c.Background);
    }
    EXPECT_EQ(look.SystemText, COLOR_WINDOWTEXT);
  }
}

// Windows 10's "High Contrast Black" in the colours the window paints with: white text on black,
// the selection in cyan.
struct SchemeColour {
  int Element;
  COLORREF Colour;
};
constexpr SchemeColour kHighContrastBlack[] = {
    {COLOR_BTNFACE, RGB(0, 0, 0)},        {COLOR_BTNTEXT, RGB(255, 255, 255)},
    {COLOR_WINDOW, RGB(0, 0, 0)},         {COLOR_WINDOWTEXT, RGB(255, 255, 255)},
    {COLOR_HIGHLIGHT, RGB(26, 235, 255)}, {COLOR_HIGHLIGHTTEXT, RGB(0, 0, 0)},
    {COLOR_GRAYTEXT, RGB(63, 242, 63)},
};

// A colour scheme set with SetSysColors for as long as it lives, the colours before it back at
// its end, so that a failed check leaves the next tests their ordinary scheme.
class TColourScheme {
 public:
  explicit TColourScheme(std::span<const SchemeColour> scheme) {
    for (const auto& [element, colour] : scheme) {
      Elements.push_back(element);
      Colours.push_back(colour);
      Before.push_back(::GetSysColor(element));
    }
    Set = ::SetSysColors(static_cast<int>(Elements.size()), Elements.data(), Colours.data());
  }
  ~TColourScheme() {
    if (Set) ::SetSysColors(static_cast<int>(Elements.size()), Elements.data(), Before.data());
  }
  TColourScheme(const TColourScheme&) = delete;
  TColourScheme& operator=(const TColourScheme&) = delete;
  bool Set = false;

 private:
  std::vector<int> Elements;
  std::vector<COLORREF> Colours, Before;
};

struct SchemeCase {
  const char* Name;
  const wchar_t* Fault;  // the simulator's --fault, if any
  std::wstring_view Status;
  bool Box;  // the failure's box is open while the status line is looked at
};

class HighContrastSchemeTest : public WindowFixture,
                               public testing::WithParamInterface<SchemeCase> {};

// A high-contrast scheme set without the system's flag, as Wine and some setups have it: the
// status line shows its outcome in the scheme's colours, the text in its window text colour,
// never the design's lime or red.
TEST_P(HighContrastSchemeTest, TheStatusLineTakesTheSchemesColours) {
  const SchemeCase& c = GetParam();
  auto options = BootLoaderOptions(kProfile0B);
  if (c.Fault) options.insert(options.end(), {L"--fault", c.Fault});
  StartSimulator(options);
  const auto path = WriteImage(L"image.QNF", ImageOf(kProfile0B, 0x200));
  // Before the window starts: Wine gives a running program the colours it started with.
  const TColourScheme scheme(kHighContrastBlack);
  ASSERT_TRUE(scheme.Set);
  StartWindow();
  Window->Type(kIPAddress, L"127.0.0.1");
  Window->Type(kPGMFileName, path.native());
  Window->Click(kPGMLoad);
  const HWND box = c.Box ? WaitForDialog() : nullptr;
  if (c.Box) {
    ASSERT_TRUE(box);
    EXPECT_EQ(Window->Status(), c.Status);
  } else {
    ASSERT_TRUE(WaitForEnd(c.Status)) << testing::PrintToString(Window->Status());
  }
  const COLORREF ground = ::GetSysColor(COLOR_WINDOW), text = ::GetSysColor(COLOR_WINDOWTEXT);
  EXPECT_EQ(SettledStatusColor(ground), ColorText(ground));
  const TScreenPixels shown(ClientOnScreen(Window->Control(kPrompt)));
  bool textShown = false;
  for (int y = 0; y < shown.Height() && !textShown; ++y) {
    for (int x = 0; x < shown.Width() && !textShown; ++x) textShown = shown.At(x, y) == text;
  }
  EXPECT_TRUE(textShown) << "no pixel of the status line in " << ColorText(text);
  if (box) CloseMessageBox(box);
}

// clang-format off
const SchemeCase kSchemeCases[] = {
    {.Name = "Complete", .Fault = nullptr, .Status = kUpdateComplete, .Box = false},
    {.Name = "Failed", .Fault = L"block:3:wrong-checksum", .Status = L"Checksum error.",
     .Box = true},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Outcomes, HighContrastSchemeTest, testing::ValuesIn(kSchemeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The bar in high contrast, painted as the window paints it: the done part in the theme's
// highlight, the rest in its window colour, framed in its text colour, rather than the
// visual style's own colours.
TEST(HighContrastBar, IsPaintedInTheThemesColours) {
  const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  ASSERT_TRUE(::InitCommonControlsEx(&controls));
  constexpr int kWidth = 200, kHeight = 16, kDoneAt = 50, kPercent = 25;
  const HWND bar = ::CreateWindowExW(0, PROGRESS_CLASSW, L"25%", WS_POPUP, 0, 0, kWidth, kHeight,
                                     nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bar);
  ::SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  ::SendMessageW(bar, PBM_SETPOS, kPercent, 0);
  const HDC screen = ::GetDC(nullptr);
  const HDC dc = ::CreateCompatibleDC(screen);
  const HBITMAP canvas = ::CreateCompatibleBitmap(screen, kWidth, kHeight);
  const HGDIOBJ before = ::SelectObject(dc, canvas);
  winshell::PaintProgressBar(bar, dc, static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)), true);
  // Clear of the centred text and inside the frame.
  EXPECT_EQ(ColorText(::GetPixel(dc, kDoneAt / 2, kHeight / 2)),
            ColorText(::GetSysColor(COLOR_HIGHLIGHT)));
  EXPECT_EQ(ColorText(::GetPixel(dc, kWidth - 10, kHeight / 2)),
            ColorText(::GetSysColor(COLOR_WINDOW)));
  EXPECT_EQ(ColorText(::GetPixel(dc, 0, 0)), ColorText(::GetSysColor(COLOR_WINDOWTEXT)));
  ::SelectObject(dc, before);
  ::DeleteObject(canvas);
  ::DeleteDC(dc);
  ::ReleaseDC(nullptr, screen);
  ::DestroyWindow(bar);
}

}  // namespace
}  // namespace qnf::driver
