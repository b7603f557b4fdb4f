/*
 * Checks how a language is chosen from locale names and environment variables, and how texts,
 * placeholders and numbers then come out in it. The current language is shared state:
 * UseLanguage() sets it and an InLanguage object changes it for its own scope. The InGerman
 * fixture sets German before each of its tests and English after, so that no test leaves its
 * language to the next.
 */
#include "platform/Translation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qnf {
namespace {

TEST(LanguageOfCode, ReadsTheNamesSystemsAndPeopleUse) {
  struct Case {
    const char* code;
    // nullopt means that the name gives no supported language, unlike "C" and "POSIX", which give
    // English.
    std::optional<Language> language;
  };
  // Case, separator, encoding and modifier make no difference: "FR_ca@euro" is French. For Chinese
  // the region or script counts, as Taiwan's and the traditional script give nothing. "deu" shows
  // that a matching start is not enough.
  for (const Case c : {
           Case{"de", Language::German},
           Case{"de_AT.UTF-8", Language::German},
           Case{"de-CH", Language::German},
           Case{"FR_ca@euro", Language::French},
           Case{"es_MX.ISO-8859-1", Language::Spanish},
           Case{"zh_CN.UTF-8", Language::ChineseSimplified},
           Case{"zh-Hans-CN", Language::ChineseSimplified},
           Case{"zh-SG", Language::ChineseSimplified},
           Case{"zh", Language::ChineseSimplified},
           Case{"zh_TW.UTF-8", std::nullopt},
           Case{"zh-Hant", std::nullopt},
           Case{"en_GB.UTF-8", Language::English},
           Case{"C.UTF-8", Language::English},
           Case{"POSIX", Language::English},
           Case{"pt_BR", std::nullopt},
           Case{"", std::nullopt},
           Case{"d", std::nullopt},
           Case{"deu", std::nullopt},
       }) {
    EXPECT_EQ(LanguageOfCode(c.code), c.language) << c.code;
  }
}

// gettext's order: LC_ALL, LC_MESSAGES, LANG name the locale; outside "C", LANGUAGE's list first.
TEST(LanguageOfVariables, FollowsGettextsOrder) {
  struct Case {
    LanguageVariables variables;
    Language language;
  };
  // Unsupported entries in a list are skipped: "pt_BR:fr:de" gives French. When the list has
  // nothing usable, as with "pt_BR" alone, the locale's own German is taken, and when that is
  // unsupported too, English.
  for (const Case& c : {
           Case{{}, Language::English},
           Case{{.Lang = "de_DE.UTF-8"}, Language::German},
           Case{{.LcMessages = "fr_FR.UTF-8", .Lang = "de_DE.UTF-8"}, Language::French},
           Case{{.LcAll = "es_ES.UTF-8", .LcMessages = "fr_FR", .Lang = "de_DE"}, Language::Spanish},
           Case{{.Language = "zh_CN:de", .Lang = "de_DE.UTF-8"}, Language::ChineseSimplified},
           Case{{.Language = "pt_BR:fr:de", .Lang = "de_DE.UTF-8"}, Language::French},
           Case{{.Language = "pt_BR", .Lang = "de_DE.UTF-8"}, Language::German},
           Case{{.Language = "en:de", .Lang = "de_DE.UTF-8"}, Language::English},
           Case{{.Language = "de", .Lang = "en_US.UTF-8"}, Language::German},
           // In the "C" locale gettext shows the texts as written, whatever LANGUAGE lists.
           Case{{.Language = "de", .Lang = "C.UTF-8"}, Language::English},
           Case{{.Language = "de"}, Language::English},
           Case{{.LcAll = "C", .Lang = "de_DE.UTF-8"}, Language::English},
           Case{{.Lang = "pt_BR.UTF-8"}, Language::English},
       }) {
    EXPECT_EQ(LanguageOfVariables(c.variables), c.language)
        << c.variables.Language << "|" << c.variables.LcAll << "|" << c.variables.LcMessages
        << "|" << c.variables.Lang;
  }
}

TEST(Filled, PutsTheArgumentsWhereTheTranslationWantsThem) {
  EXPECT_EQ(Filled("{1}% of MCU {2}", {"42", "1"}), "42% of MCU 1");
  EXPECT_EQ(Filled("MCU {2} : {1} %", {"42", "1"}), "MCU 1 : 42 %");
  EXPECT_EQ(Filled("{1}{1}", {"a"}), "aa");
  // {3} has no argument and is kept. "{{" yields one plain brace, so the "1}" after it is ordinary
  // text and "a" is not used.
  EXPECT_EQ(Filled("{3} stays, {{1} is a brace", {"a"}), "{3} stays, {1} is a brace");
  EXPECT_EQ(Filled("{", {}), "{");
  EXPECT_EQ(Filled("{1", {"a"}), "{1");
}

class InGerman : public testing::Test {
 protected:
  void SetUp() override { UseLanguage(Language::German); }
  void TearDown() override { UseLanguage(Language::English); }
};

TEST_F(InGerman, TextsComeFromTheCatalogAndUnknownOnesStayAsWritten) {
  EXPECT_EQ(Tr("IP Address:"), "IP-Adresse:");
  EXPECT_EQ(Tr("no such text in any catalog"), "no such text in any catalog");
  EXPECT_EQ(Tr(""), "");
  {
    // The two objects nest and end in reverse order: Chinese gives way to English, then English to
    // German, which the check after the block confirms.
    const InLanguage english(Language::English);
    EXPECT_EQ(Tr("IP Address:"), "IP Address:");
    const InLanguage chinese(Language::ChineseSimplified);
    EXPECT_EQ(Tr("IP Address:"), "IP \u5730\u5740\uFF1A");
  }
  EXPECT_EQ(CurrentLanguage(), Language::German);
}

TEST_F(InGerman, AUserTextIsWrittenInEachLanguageAskedFor) {
  const UserText fixed(N_("IP Address:"));
  EXPECT_EQ(fixed.English(), "IP Address:");
  EXPECT_EQ(fixed.Shown(), "IP-Adresse:");
  // The function has to run under the language asked for, since its Tr() looks at the current one:
  // In(Language::French) gives French although German is set.
  const UserText composed([] { return std::string(Tr("IP Address:")) + " 127.0.0.1"; });
  EXPECT_EQ(composed.English(), "IP Address: 127.0.0.1");
  EXPECT_EQ(composed.In(Language::French), "Adresse IP\u00A0: 127.0.0.1");
}

TEST_F(InGerman, NumbersTakeTheLanguagesDecimalSeparator) {
  // 1.25 is exact in binary and so a true tie between 1.2 and 1.3; it goes to the even digit, 2.
  EXPECT_EQ(DecimalText(1.25, 1), "1,2");
  EXPECT_EQ(DecimalText(-0.5, 2), "-0,50");
  EXPECT_EQ(DecimalText(3, 0), "3");
  const InLanguage chinese(Language::ChineseSimplified);
  EXPECT_EQ(DecimalText(1.5, 1), "1.5");
}

TEST(Catalogs, EveryLanguageHasOne) {
  for (const LanguageInfo& info : kLanguages) {
    // English texts are the lookup keys themselves, so the check below would fail for it.
    if (info.Id == Language::English) continue;
    const InLanguage language(info.Id);
    // A text without a translation comes back as written, so an unchanged caption reveals a
    // language whose catalog is absent or lacks it.
    EXPECT_NE(Tr("IP Address:"), "IP Address:") << info.Code;
  }
}

}  // namespace
}  // namespace qnf
