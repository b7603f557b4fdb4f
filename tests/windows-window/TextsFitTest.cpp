// Every text the window can show fits where it shows, measured as the window draws it: in the
// design's font at the window's DPI and the person's text scale ("Make text bigger"), against
// each control's client rectangle. scripts/windows.sh runs these at 96 DPI with the rest, then
// again at 192 DPI with the text at 150 %.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

#include "Images.h"
#include "WindowFixture.h"
#include "WindowRegistry.h"
#include "platform/WideText.h"
#include "window/ShownTexts.h"
#include "window/WindowDesign.h"

namespace qnf::driver {
namespace {

using namespace std::chrono;
using namespace qnf::window;

using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, decltype(&::DeleteObject)>;

// The design's font as the window makes it for `dpi`: outline fonts only once scaled.
FontHandle WindowFont(DesignFont which, UINT dpi) {
  const FontDesign& design = Font(which);
  return FontHandle(::CreateFontW(-::MulDiv(design.Pixels, static_cast<int>(dpi), kDesignDpi), 0, 0,
                                  0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  dpi == kDesignDpi ? OUT_DEFAULT_PRECIS : OUT_TT_ONLY_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                                  qnf::ShownWide(design.Family).c_str()),
                    &::DeleteObject);
}

// What `text` needs in `font`, drawn with `format` into a box `width` pixels wide.
SIZE Needed(HFONT font, const std::wstring& text, int width, UINT format) {
  RECT box{0, 0, width, 0};
  if (const HDC dc = ::GetDC(nullptr)) {
    const HGDIOBJ before = ::SelectObject(dc, font);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format | DT_CALCRECT);
    ::SelectObject(dc, before);
    ::ReleaseDC(nullptr, dc);
  }
  return {box.right - box.left, box.bottom - box.top};
}

RECT ScreenRect(HWND control) {
  RECT rect{};
  ::GetWindowRect(control, &rect);
  return rect;
}

// "Make text bigger", in percent, as the window reads it: 100 unless set.
int TextScalePercent() {
  DWORD percent = 100;
  DWORD size = sizeof percent;
  ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor",
                 RRF_RT_REG_DWORD, nullptr, &percent, &size);
  return static_cast<int>(percent);
}

using TextsFitTest = WindowFixture;

TEST_F(TextsFitTest, EveryStatusProgressAndRowTextShowsWhole) {
  // An update whose controller stays in its boot loader: the row under the status line shows,
  // laid out by the window, for the texts to be tried in it.
  WriteSetting(L"Controller", L"ConfirmSeconds", L"1");
  StartSimulator(BootLoaderOptions(kProfile0B));
  const auto path = WriteImage(L"image.QNF", ImageOf(kProfile0B, 0x200));
  StartWindow();
  Window->Type(kIPAddress, L"127.0.0.1");
  Window->Type(kPGMFileName, path.native());
  Window->Click(kPGMLoad);
  ASSERT_TRUE(WaitFor([this] {
    return Window->Text(kConfirmation).starts_with(L"Not confirmed") && Ended(kUpdateComplete);
  })) << "row: "
      << qnf::Utf8FromWide(Window->Text(kConfirmation));
  ASSERT_TRUE(Window->Visible(kConfirmation));

  // The window lays its text out as if at a DPI higher by the text's scale.
  const UINT screenDpi = ::GetDpiForWindow(Window->Main());
  ASSERT_NE(screenDpi, 0u);
  const auto dpi =
      static_cast<UINT>(::MulDiv(static_cast<int>(screenDpi), TextScalePercent(), 100));
  for (const ShownText& shown : EveryShownText()) {
    if (shown.Control == kPGMLoad) continue;  // the system's task dialogs size themselves
    SCOPED_TRACE(shown.Text + " at " + std::to_string(screenDpi) + " DPI, text at " +
                 std::to_string(TextScalePercent()) + " %");
    const HWND control = Window->Control(shown.Control);
    const std::wstring text = qnf::ShownWide(shown.Text);
    ::SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    RECT client{};
    ::GetClientRect(control, &client);
    const FontHandle font = WindowFont(Control(shown.Control).Font, dpi);
    // As each control draws it: the status line and the bar on one line, the row wrapped.
    const UINT format = shown.Control == kConfirmation ? DT_CENTER | DT_WORDBREAK | DT_NOPREFIX
                                                       : DT_CENTER | DT_SINGLELINE | DT_NOPREFIX;
    const SIZE needed = Needed(font.get(), text, client.right, format);
    EXPECT_LE(needed.cx, client.right) << "too wide";
    EXPECT_LE(needed.cy, client.bottom) << "too tall: " << needed.cy << " of " << client.bottom;
  }
  // Nothing of the row behind the buttons, and the buttons inside the window.
  RECT inside{};
  ::GetClientRect(Window->Main(), &inside);
  for (const ControlId button : {kPGMLoad, kVersion}) {
    const RECT at = ScreenRect(Window->Control(button));
    EXPECT_GE(at.top, ScreenRect(Window->Control(kConfirmation)).bottom);
    POINT corner{at.right, at.bottom};
    ::ScreenToClient(Window->Main(), &corner);
    EXPECT_LE(corner.y, inside.bottom);
  }
}

}  // namespace
}  // namespace qnf::driver
