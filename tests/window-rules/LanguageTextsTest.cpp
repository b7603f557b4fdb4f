// The texts both windows show, composed in each language: numbers and facts where each language
// puts them, a screen reader's pace over the programming in every language, and no English left
// in any text the windows' layouts are checked against.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/Translation.h"
#include "update/ConfirmationTexts.h"
#include "update/ProgressEstimate.h"
#include "update/UpdateFailureDetails.h"
#include "window/Accessibility.h"
#include "window/ShownTexts.h"
#include "window/WindowFrontEnd.h"

namespace {

using namespace std::chrono_literals;
using qnf::InLanguage;
using qnf::Language;

struct Composed {
  const char* Name;
  Language In;
  std::function<std::string()> Compose;
  std::string Expected;
};

TEST(LanguageTexts, PutNumbersAndFactsWhereTheLanguageWantsThem) {
  using qnf::ConfirmationForm;
  qnf::ProgrammingFailure noSelection;
  noSelection.At = qnf::ProgrammingFailure::Step::Select;
  noSelection.Mcu = 2;
  noSelection.EntryAnswered = true;
  noSelection.Waited = 3000ms;
  // clang-format off
  const Composed cases[] = {
      {"bar", Language::French, [] { return qnf::window::ProgressBarText(50, 100, 30s); },
       "50\u00A0%  -  reste 0:30"},
      {"bar before its pace is known", Language::French, [] { return qnf::window::ProgressBarText(0, 100, 0s); },
       "0\u00A0%"},
      {"row with the time left", Language::French,
       [] { return qnf::WithTimeLeft(qnf::ConfirmationText(ConfirmationForm::Off), 119s); },
       "Le contr\u00F4leur est \u00E9teint\u00A0: rallumez-le. (reste 1:59)"},
      {"ending with the time waited", Language::French,
       [] { return qnf::ConfirmationText(ConfirmationForm::NotConfirmedInBootLoader, {.Waited = 125000ms}); },
       "Non confirm\u00E9\u00A0: dans son chargeur d'amor\u00E7age apr\u00E8s 2\u00A0min 5\u00A0s. "
       "Coupez et r\u00E9tablissez l'alimentation, ou refaites la mise \u00E0 jour."},
      {"ending with versions", Language::Spanish,
       [] { return qnf::ConfirmationText(ConfirmationForm::NowRunningWas, {.Before = "1.3.04", .After = "1.4.04"}); },
       "Ahora ejecuta 1.4.04 (antes 1.3.04)."},
      // The percentage after the MCU, and the time before the command.
      {"status line", Language::ChineseSimplified, [] { return qnf::McuProgressText(42, 1); },
       "MCU 1\uFF1A42%"},
      {"details", Language::ChineseSimplified,
       [&noSelection] { return qnf::ProgrammingFailureDetails(noSelection, "ENTR"); },
       "MCU 2 \u5728\u9996\u4E2A\u6570\u636E\u5757\u4E4B\u524D\uFF0C3 \u79D2 \u5185\u672A\u5E94"
       "\u7B54\u5176\u9009\u62E9\u547D\u4EE4\uFF08\"P2.\"\uFF09\u3002"},
      {"details", Language::French,
       [&noSelection] { return qnf::ProgrammingFailureDetails(noSelection, "ENTR"); },
       "Le MCU 2 n'a pas r\u00E9pondu \u00E0 sa s\u00E9lection (\"P2.\") dans un d\u00E9lai de "
       "3\u00A0s, avant son premier bloc."},
      {"bar's name", Language::German, [] { return qnf::window::ProgressName({.Done = 1, .Total = 4, .Text = "", .Mcu = 1, .Mcus = 2}); },
       "Firmware-Aktualisierung, MCU 1 von 2"},
      {"English as it was", Language::English, [] { return qnf::window::ProgressBarText(50, 100, 30s); },
       "50%  -  0:30 left"},
  };
  // clang-format on
  for (const Composed& c : cases) {
    const InLanguage language(c.In);
    EXPECT_EQ(c.Compose(), c.Expected) << c.Name << " in " << qnf::Info(c.In).Code;
  }
}

TEST(LanguageTexts, AScreenReaderHearsTheProgrammingAtTheSamePaceInEveryLanguage) {
  struct Case {
    int LastPercent, LastMcu, Percent, Mcu;
    bool Announced;
  };
  constexpr Case kCases[] = {
      {3, 1, 24, 1, false}, {3, 1, 25, 1, true},   {50, 2, 74, 2, false},
      {100, 1, 1, 2, true}, {10, 1, 10, 1, false},
  };
  for (const Language language :
       {Language::English, Language::German, Language::French, Language::ChineseSimplified}) {
    const InLanguage in(language);
    for (const Case& c : kCases) {
      const std::string last = qnf::McuProgressText(c.LastPercent, c.LastMcu);
      const std::string now = qnf::McuProgressText(c.Percent, c.Mcu);
      EXPECT_EQ(qnf::window::WorthAnnouncing(last, now), c.Announced)
          << last << " -> " << now << " in " << qnf::Info(language).Code;
    }
    // Another text after the programming is news, and so is the first percentage.
    EXPECT_TRUE(qnf::window::WorthAnnouncing(qnf::McuProgressText(74, 2), "Checksum error."));
    EXPECT_TRUE(qnf::window::WorthAnnouncing("", qnf::McuProgressText(3, 1)));
  }
}

// Every text the windows' layouts are checked against, in each language: none empty, and none
// left as its English unless it has no words (a version) or is a system's own words.
TEST(LanguageTexts, EveryShownTextIsInTheLanguageOfTheWindow) {
  const std::vector<qnf::window::ShownText> english = [] {
    const InLanguage in(Language::English);
    return qnf::window::EveryShownText();
  }();
  const auto hasWords = [](const std::string& text) {
    int letters = 0;
    for (const char c : text) letters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letters > 2;
  };
  for (const qnf::LanguageInfo& info : qnf::kLanguages) {
    if (info.Id == Language::English) continue;
    const InLanguage in(info.Id);
    const std::vector<qnf::window::ShownText> shown = qnf::window::EveryShownText();
    ASSERT_EQ(shown.size(), english.size()) << info.Code;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const std::string& text = shown[i].Text;
      EXPECT_FALSE(text.empty()) << info.Code << " #" << i;
      const bool systemWords = english[i].Text.starts_with("Host not found");
      if (hasWords(english[i].Text) && !systemWords) {
        EXPECT_NE(text, english[i].Text) << info.Code << " #" << i;
      }
      if (!english[i].Details.empty()) {
        EXPECT_NE(shown[i].Details, english[i].Details) << info.Code << " #" << i;
        // Each of its lines translated: the trace's line as much as the failure's.
        EXPECT_EQ(shown[i].Details.find("The "), std::string::npos)
            << info.Code << " #" << i << ": " << shown[i].Details;
      }
    }
  }
}

}  // namespace
