// The language of the command line's texts: the system's, read from the environment in gettext's
// order, or the one --language names; English where neither names one of ours, and always in
// JSON, which programs read.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/CliProcess.h"

namespace qnf::cli::test {
namespace {

// How each language starts the refusal of the unknown command "frob".
constexpr auto kEnglish = "Error: unknown command 'frob': ";
constexpr auto kGerman = "Fehler: unbekannter Befehl \u201Efrob\u201C";
constexpr auto kFrench = "Erreur\u00A0: commande inconnue \u00AB\u00A0frob\u00A0\u00BB";
constexpr auto kSpanish = "Error: comando desconocido \u00ABfrob\u00BB";
constexpr auto kChinese = "\u9519\u8BEF\uFF1A\u672A\u77E5\u547D\u4EE4\u201Cfrob\u201D";

struct LanguageCase {
  const char* Name;
  std::vector<std::string> Words;  // after "frob"
  std::vector<std::string> Environment;
  const char* Refusal;
};

void PrintTo(const LanguageCase& c, std::ostream* out) {
  *out << c.Name;
}

const LanguageCase kLanguageCases[] = {
    {"NoVariable", {}, {}, kEnglish},
    {"Lang", {}, {"LANG=de_DE.UTF-8"}, kGerman},
    {"LcMessagesBeforeLang", {}, {"LANG=de_DE.UTF-8", "LC_MESSAGES=fr_FR.UTF-8"}, kFrench},
    {"LcAllBeforeLcMessages",
     {},
     {"LANG=de_DE.UTF-8", "LC_MESSAGES=fr_FR.UTF-8", "LC_ALL=es_ES.UTF-8"},
     kSpanish},
    {"LanguageListBeforeTheLocale", {}, {"LC_ALL=de_DE.UTF-8", "LANGUAGE=zh_CN:de"}, kChinese},
    {"LanguageListUnreadInTheCLocale", {}, {"LANG=C", "LANGUAGE=de"}, kEnglish},
    {"AnotherEnglish", {}, {"LANG=en_GB.UTF-8"}, kEnglish},
    {"TraditionalChineseIsNoneOfOurs", {}, {"LANG=zh_TW.UTF-8"}, kEnglish},
    {"OptionBeforeEveryVariable",
     {"--language", "es"},
     {"LANGUAGE=de", "LC_ALL=fr_FR.UTF-8", "LANG=de_DE.UTF-8"},
     kSpanish},
    {"OptionAsALocaleNamesIt", {"--language=zh-Hans"}, {}, kChinese},
    {"OptionForEnglish", {"--language", "en"}, {"LANGUAGE=fr", "LANG=fr_FR.UTF-8"}, kEnglish},
    // After "--" no word is an option.
    {"OptionAfterTheEndOfOptionsIsNone", {"--", "--language", "de"}, {}, kEnglish},
};

class PickedLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(PickedLanguage, IsTheSystemsUnlessTheCommandLineNamesOne) {
  std::vector<std::string> words{"frob"};
  words.insert(words.end(), GetParam().Words.begin(), GetParam().Words.end());
  const CliResult result = RunCli(words, GetParam().Environment);
  EXPECT_EQ(result.Status, 2);
  EXPECT_TRUE(result.Err.starts_with(GetParam().Refusal)) << result.Err;
}

INSTANTIATE_TEST_SUITE_P(CommandLine, PickedLanguage, ::testing::ValuesIn(kLanguageCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CommandLineLanguage, AnUnknownCodeIsRefusedNamingTheCodesTaken) {
  const CliResult unknown = RunCli({"models", "--language", "xx"}, {"LANG=de_DE.UTF-8"});
  EXPECT_EQ(unknown.Status, 2);
  EXPECT_TRUE(
      unknown.Err.starts_with("Fehler: unbekannte Sprache \u201Exx\u201C; m\u00F6glich "
                              "sind en, de, fr, es oder zh_CN\nAufruf: "))
      << unknown.Err;
  EXPECT_EQ(unknown.Out, "");

  const CliResult traditional = RunCli({"models", "--language=zh_TW"});
  EXPECT_EQ(traditional.Status, 2);
  EXPECT_TRUE(traditional.Err.starts_with(
      "Error: unknown language 'zh_TW': en, de, fr, es or zh_CN\nUsage: "))
      << traditional.Err;
}

// What a program reads does not change with the person's language: the refusals, a command's
// report and its failures alike.
TEST(CommandLineLanguage, LeavesJsonEnglish) {
  const std::vector<std::string> german{"LANG=de_DE.UTF-8"};
  const CliResult refused = RunCli({"models", "--json", "--language", "xx"}, german);
  EXPECT_EQ(refused.Status, 2);
  EXPECT_EQ(nlohmann::json::parse(refused.Out)["errors"][0],
            "unknown language 'xx': en, de, fr, es or zh_CN");

  EXPECT_EQ(RunCli({"models", "--json", "--language", "de"}, german).Out,
            RunCli({"models", "--json"}).Out);

  // A history that cannot be read: a folder where its file belongs.
  const ScratchFolder state;
  std::filesystem::create_directories(state.PathOf("WiFiUpdate/history.jsonl"));
  const CliResult failed =
      RunCli({"history", "--json"}, {"LANG=de_DE.UTF-8", "XDG_STATE_HOME=" + state.PathOf("")});
  EXPECT_NE(failed.Status, 0);
  const std::string details = nlohmann::json::parse(failed.Out)["details"][0];
  EXPECT_TRUE(details.starts_with("The update history \"")) << failed.Out;
}

// Why a trace cannot be replayed is the person's to read.
TEST(CommandLineLanguage, RefusesAnUnreadableTraceInItsLanguageAndInJsonInEnglish) {
  const ScratchFolder folder;
  const std::string later = "WiFiUpdate trace format 9\n";
  const std::string trace = folder.Write("later.log", {later.begin(), later.end()});
  const CliResult shown = RunCli({"replay", trace, "--language", "de"});
  EXPECT_EQ(shown.Status, 2) << shown.Err;
  EXPECT_NE(shown.Err.find("Das Ablaufprotokoll hat das Format 9 einer neueren Version; diese "
                           "Version liest die Formate 1 und 2"),
            std::string::npos)
      << shown.Err;
  // A replay answers no --json: its refusal, as every JSON, the same in English whatever the
  // language.
  const CliResult json = RunCli({"replay", trace, "--json", "--language", "de"});
  EXPECT_EQ(json.Status, 2);
  EXPECT_EQ(json.Out, RunCli({"replay", trace, "--json"}).Out);
  EXPECT_NE(json.Out.find("\"--json is for "), std::string::npos) << json.Out;
}

TEST(CommandLineLanguage, ShowsTheHistorysMessages) {
  const ScratchFolder state;
  const CliResult empty =
      RunCli({"history", "--language", "fr"}, {"XDG_STATE_HOME=" + state.PathOf("")});
  EXPECT_EQ(empty.Status, 0);
  EXPECT_TRUE(empty.Out.starts_with(
      "Aucune mise \u00E0 jour n'a encore \u00E9t\u00E9 enregistr\u00E9e\u00A0: "))
      << empty.Out;
}

// The program's environment is the test's less its language: a test run under LANG=de_DE still
// reads the English texts the other tests expect.
TEST(CommandLineLanguage, OfTheTestsProgramsIsEnglishWhateverTheTestRunsIn) {
  const char* const saved = std::getenv("LANG");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("LANG", "de_DE.UTF-8", 1);
  const CliResult help = RunCli({"--help"});
  if (before) {
    setenv("LANG", before->c_str(), 1);
  } else {
    unsetenv("LANG");
  }
  EXPECT_TRUE(help.Out.starts_with("Usage: wifiupdate-cli ")) << help.Out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The width of a line in a terminal's columns: Chinese characters take two.
std::size_t Columns(const std::string& line) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if ((byte & 0xC0) == 0x80) continue;
    const bool cjk = byte == 0xE3 || (byte >= 0xE4 && byte <= 0xE9) || byte == 0xEF;
    columns += cjk ? 2 : 1;
  }
  return columns;
}

// What stays as it is in every language: option names, command words, metavariables, examples.
bool OnlyNames(const std::string& line) {
  static const std::regex kNames(
      R"(wifiupdate-cli|--?[a-z][a-z-]*|\b[A-Z][A-Z_.]*\b|\b(version|update|check|inspect|models|history|replay)\b)");
  const std::string rest = std::regex_replace(line, kNames, "");
  return std::ranges::none_of(rest,
                              [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

class TranslatedHelp : public ::testing::TestWithParam<const char*> {};

// A text left out of the catalog would show as its English line; a long line, or a Chinese one
// counted in bytes, would wrap in a terminal of 80 columns.
TEST_P(TranslatedHelp, HasNoEnglishLineAndFitsEightyColumns) {
  const CliResult english = RunCli({"--help"});
  const CliResult help = RunCli({"--help", "--language", GetParam()});
  ASSERT_EQ(help.Status, 0);
  const std::vector<std::string> englishLines = Lines(english.Out);
  const std::set<std::string> englishSet(englishLines.begin(), englishLines.end());
  const std::vector<std::string> lines = Lines(help.Out);
  ASSERT_GT(lines.size(), 100u) << help.Out;
  for (const std::string& line : lines) {
    EXPECT_FALSE(englishSet.contains(line) && !OnlyNames(line)) << "English: " << line;
    EXPECT_LE(Columns(line), 80u) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, TranslatedHelp, ::testing::Values("de", "fr", "es", "zh_CN"));

TEST(CommandLineLanguage, EnglishIsTheSameWhetherNamedOrTheSystems) {
  const CliResult unset = RunCli({"--help"});
  const CliResult named = RunCli({"--help", "--language", "en"}, {"LANG=de_DE.UTF-8"});
  const CliResult system = RunCli({"--help"}, {"LANG=en_US.UTF-8"});
  EXPECT_EQ(named.Out, unset.Out);
  EXPECT_EQ(system.Out, unset.Out);
}

}  // namespace
}  // namespace qnf::cli::test
