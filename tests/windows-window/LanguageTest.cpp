// The window's language: the system's (Wine takes the user's UI language from the locale it runs
// in), unless the person picked one in the list, which is kept in the settings and wins; a pick
// shows every caption in the new language at once.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "WindowFixture.h"
#include "WindowRegistry.h"
#include "platform/Translation.h"
#include "platform/WideText.h"
#include "window/WindowDesign.h"

namespace qnf::driver {
namespace {

using namespace qnf::window;

// A control's caption as the catalog of `language` has it; a caption the catalog left English
// would let a window in the wrong language pass, so it must differ from the English one.
std::wstring CaptionIn(Language language, std::string_view english) {
  const InLanguage in(language);
  const std::string_view shown = Tr(english);
  EXPECT_NE(shown, english) << "no translation of \"" << english << "\" in " << Info(language).Code;
  return qnf::ShownWide(shown);
}

int IndexOf(Language language) {
  for (std::size_t i = 0; i < kLanguages.size(); ++i) {
    if (kLanguages[i].Id == language) return static_cast<int>(i);
  }
  return -1;
}

// The language of the locale the driver runs in, as Wine reads it for the UI language:
// scripts/windows.sh runs this test in C.UTF-8 with the rest, then in de_DE.UTF-8 and in
// zh_CN.UTF-8.
Language LocaleLanguage() {
  wchar_t locale[64]{};
  if (!::GetEnvironmentVariableW(L"LC_ALL", locale, 64)) return Language::English;
  return LanguageOfCode(qnf::Utf8FromWide(locale)).value_or(Language::English);
}

std::wstring UpdateCaptionIn(Language language) {
  return language == Language::English ? L"&Update"
                                       : CaptionIn(language, Control(kPGMLoad).Caption);
}

using WindowLanguageTest = WindowFixture;

TEST_F(WindowLanguageTest, StartsInTheSystemsLanguageUnlessOneWasPicked) {
  const Language system = LocaleLanguage();
  SCOPED_TRACE("system language " + std::string(Info(system).Code));
  StartWindow();
  EXPECT_EQ(Window->PickedLanguage(), IndexOf(system)) << "the list shows another";
  EXPECT_EQ(Window->Text(kPGMLoad), UpdateCaptionIn(system));
  Window->Close();
  ASSERT_TRUE(Window->WaitForExit(kCloseLimit));

  // A language picked before, other than the system's, wins over it.
  const Language picked = system == Language::French ? Language::Spanish : Language::French;
  WriteSetting(L"Window", L"Language", qnf::ShownWide(Info(picked).Code));
  StartWindow();
  EXPECT_EQ(Window->PickedLanguage(), IndexOf(picked));
  EXPECT_EQ(Window->Text(kPGMLoad), UpdateCaptionIn(picked));
}

using WindowLanguagePickTest = WindowFixture;

TEST_F(WindowLanguagePickTest, APickShowsEveryCaptionInItAndIsKept) {
  WriteSetting(L"Window", L"Language", L"en");
  StartWindow();
  // In English the design's captions, byte for byte, the access keys where the design has them.
  const auto english = [this] {
    EXPECT_EQ(Window->Text(kLabel1), L"&Firmware File:");
    EXPECT_EQ(Window->Text(kLabel3), L"&IP Address:");
    EXPECT_EQ(Window->Text(kSelectPGMFile), L"&Browse");
    EXPECT_EQ(Window->Text(kPGMLoad), L"&Update");
    EXPECT_EQ(Window->Text(kVersion), L"MC &Version");
    EXPECT_EQ(Window->Text(kUsingDongle), L"Using Veldris Wi-Fi Dongle");
    EXPECT_EQ(Window->Text(kLabel2), L"Quenlor - WiFi");
  };
  english();

  Window->PickLanguage(IndexOf(Language::German));
  EXPECT_EQ(ReadSetting(L"Window", L"Language"), L"de");
  for (const ControlId id : {kSelectPGMFile, kPGMLoad, kVersion, kUsingDongle}) {
    EXPECT_EQ(Window->Text(id), CaptionIn(Language::German, Control(id).Caption));
  }
  // A caption keeps an access key in front of its words.
  EXPECT_EQ(Window->Text(kLabel1), L"&" + CaptionIn(Language::German, Control(kLabel1).Caption));
  EXPECT_EQ(Window->Text(kLabel2), L"Quenlor - WiFi") << "a name, in no language";

  // Chinese carries its keys in brackets after the words.
  Window->PickLanguage(IndexOf(Language::ChineseSimplified));
  EXPECT_EQ(Window->Text(kPGMLoad), CaptionIn(Language::ChineseSimplified, "&Update"));
  EXPECT_NE(Window->Text(kLabel1).find(L"(&F)"), std::wstring::npos)
      << qnf::Utf8FromWide(Window->Text(kLabel1));

  Window->PickLanguage(IndexOf(Language::English));
  english();
  EXPECT_EQ(ReadSetting(L"Window", L"Language"), L"en");
}

}  // namespace
}  // namespace qnf::driver
