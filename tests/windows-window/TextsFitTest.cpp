// Every text the window can show fits where it shows, in every language, measured as the window
// draws it: in the design's font (for Chinese, the Chinese UI font) at the window's DPI and the
// person's text scale ("Make text bigger"), against each control's client rectangle; and no control
// overlaps another or leaves the window. The languages are picked in the window's list, one after
// the other, in one window. scripts/windows.sh runs these at 96 DPI with the rest, then again at
// 192 DPI with the text at 150 %.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Images.h"
#include "WindowFixture.h"
#include "WindowRegistry.h"
#include "platform/Translation.h"
#include "platform/WideText.h"
#include "window/ShownTexts.h"
#include "window/WindowDesign.h"
#include "winshell/LanguageFonts.h"

namespace qnf::driver {
namespace {

using namespace std::chrono;
using namespace qnf::window;

using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, decltype(&::DeleteObject)>;

// The design's font as the window makes it for `dpi` and `language`: outline fonts only once
// scaled.
FontHandle WindowFont(DesignFont which, UINT dpi, Language language) {
  const FontDesign& design = Font(which);
  return FontHandle(
      ::CreateFontW(-::MulDiv(design.Pixels, static_cast<int>(dpi), kDesignDpi), 0, 0, 0, FW_NORMAL,
                    FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    dpi == kDesignDpi ? OUT_DEFAULT_PRECIS : OUT_TT_ONLY_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                    qnf::ShownWide(qnf::winshell::FontFamily(design, language)).c_str()),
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

// A control's client rectangle.
RECT ClientOf(HWND control) {
  RECT client{};
  ::GetClientRect(control, &client);
  return client;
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

TEST_F(TextsFitTest, EveryTextOfEveryLanguageShowsWholeAndNothingOverlaps) {
  // An update whose controller stays in its boot loader: the row under the status line shows,
  // laid out by the window, for the texts to be tried in it.
  WriteSetting(L"Controller", L"ConfirmSeconds", L"1");
  // Started in English, whose texts the update's end is recognised by.
  WriteSetting(L"Window", L"Language", L"en");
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
  const int edge = ::GetSystemMetricsForDpi(SM_CXEDGE, dpi);
  for (std::size_t index = 0; index < kLanguages.size(); ++index) {
    const Language language = kLanguages[index].Id;
    Window->PickLanguage(static_cast<int>(index));
    const InLanguage in(language);
    SCOPED_TRACE(std::string(kLanguages[index].Code) + " at " + std::to_string(screenDpi) +
                 " DPI, text at " + std::to_string(TextScalePercent()) + " %");

    // The captions, the buttons and the check box, as the window shows them, access keys
    // underlined rather than drawn.
    for (const ControlDesign& row : kControls) {
      if (row.Caption.empty()) continue;
      const HWND control = Window->Control(row.Id);
      const std::wstring text = Window->Text(row.Id);
      SCOPED_TRACE(qnf::Utf8FromWide(text));
      const FontHandle font = WindowFont(row.Font, dpi, language);
      const SIZE needed = Needed(font.get(), text, 0, DT_SINGLELINE);
      const RECT client = ClientOf(control);
      int frame = 0;
      if (row.Kind == ControlKind::Button) frame = 2 * edge;
      if (row.Kind == ControlKind::CheckBox) frame = ::GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi);
      EXPECT_LE(needed.cx + frame, client.right) << "too wide";
      EXPECT_LE(needed.cy, client.bottom) << "too tall";
    }
    // Every entry of the language list beside its arrow.
    const HWND list = Window->Control(kLanguage);
    const FontHandle listFont = WindowFont(Control(kLanguage).Font, dpi, language);
    for (const LanguageInfo& entry : kLanguages) {
      const SIZE needed = Needed(listFont.get(), qnf::ShownWide(entry.Name), 0, DT_SINGLELINE);
      EXPECT_LE(needed.cx + ::GetSystemMetricsForDpi(SM_CXVSCROLL, dpi) + 2 * edge,
                ClientOf(list).right)
          << entry.Code << " does not fit the list";
    }

    for (const ShownText& shown : EveryShownText()) {
      if (shown.Control == kPGMLoad) continue;  // the system's task dialogs size themselves
      SCOPED_TRACE(shown.Text);
      const HWND control = Window->Control(shown.Control);
      const std::wstring text = qnf::ShownWide(shown.Text);
      ::SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
      const RECT client = ClientOf(control);
      const FontHandle font = WindowFont(Control(shown.Control).Font, dpi, language);
      // As each control draws it: the status line and the bar on one line, the row wrapped.
      const UINT format = shown.Control == kConfirmation ? DT_CENTER | DT_WORDBREAK | DT_NOPREFIX
                                                         : DT_CENTER | DT_SINGLELINE | DT_NOPREFIX;
      const SIZE needed = Needed(font.get(), text, client.right, format);
      EXPECT_LE(needed.cx, client.right) << "too wide";
      EXPECT_LE(needed.cy, client.bottom) << "too tall: " << needed.cy << " of " << client.bottom;
    }

    // No control over another, none outside the window. The progress bar and the row under the
    // status line share their band, one hidden while the other shows.
    RECT inside{};
    ::GetClientRect(Window->Main(), &inside);
    std::vector<std::pair<ControlId, RECT>> shownBoxes;
    for (const ControlDesign& row : kControls) {
      if (!Window->Visible(row.Id)) continue;
      RECT at = ScreenRect(Window->Control(row.Id));
      ::MapWindowPoints(nullptr, Window->Main(), reinterpret_cast<POINT*>(&at), 2);
      EXPECT_TRUE(at.left >= 0 && at.top >= 0 && at.right <= inside.right &&
                  at.bottom <= inside.bottom)
          << row.Name << " outside the window";
      for (const auto& [other, box] : shownBoxes) {
        RECT both{};
        EXPECT_FALSE(::IntersectRect(&both, &at, &box))
            << row.Name << " overlaps " << Control(other).Name;
      }
      shownBoxes.emplace_back(row.Id, at);
    }
  }
  Window->PickLanguage(0);
}

}  // namespace
}  // namespace qnf::driver
