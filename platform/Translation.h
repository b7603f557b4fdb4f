#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// The person's language. Every text a person reads is written in English in the code, marked
// for the catalogs (scripts/catalogs.sh extracts the marks into po/wifiupdate.pot), and looked up
// in the catalog of the language in use when it is shown. A text without an entry shows as
// written. What programs and support read (traces, the history, JSON, exit-status words) is
// written in English whatever the language.
//
// Marks: Tr("text") translates now; N_("text") only marks a text kept in a table and translated
// where it is shown; TrIn("context", "text") tells apart two uses of one English text.
// Placeholders are {1} to {9}, so that a translation can put them in its own order. The catalogs
// are built into the programs (gettext's compiled form, read here), so that the Windows programs
// need no file and no DLL beside them.
namespace qnf {

enum class Language { English, German, French, Spanish, ChineseSimplified };

struct LanguageInfo {
  Language Id;
  std::string_view Code;     // as --language and the settings take it
  std::string_view Name;     // in the language itself, for a list to pick from
  std::string_view Decimal;  // the decimal separator of its numbers
};

inline constexpr std::array<LanguageInfo, 5> kLanguages{{
    {Language::English, "en", "English", "."},
    {Language::German, "de", "Deutsch", ","},
    {Language::French, "fr", "Fran\u00E7ais", ","},
    {Language::Spanish, "es", "Espa\u00F1ol", ","},
    {Language::ChineseSimplified, "zh_CN", "\u7B80\u4F53\u4E2D\u6587", "."},
}};

constexpr const LanguageInfo& Info(Language language) {
  for (const LanguageInfo& info : kLanguages) {
    if (info.Id == language) return info;
  }
  return kLanguages.front();
}

// A language named as a person, a setting or a system names it: "de", "de_AT.UTF-8", "de-CH",
// "fr_CA@euro", "zh_CN", "zh-Hans", "zh-SG"; "C" and "POSIX" are English. Traditional Chinese
// and languages without a catalog give none.
std::optional<Language> LanguageOfCode(std::string_view code);

// The language of the messages as gettext picks it from these variables (empty when unset): the
// first of LC_ALL, LC_MESSAGES and LANG that is set names the locale; in the "C" locale the
// messages are English, in any other LANGUAGE's list is tried first, entry by entry.
struct LanguageVariables {
  std::string_view Language = {};
  std::string_view LcAll = {};
  std::string_view LcMessages = {};
  std::string_view Lang = {};
};
Language LanguageOfVariables(const LanguageVariables& variables);

// The system's language for this user: the environment above on Linux, the user's UI languages on
// Windows.
Language SystemLanguage();

// The language every thread shows texts in from now on.
void UseLanguage(Language language);
// The language texts are shown in on this thread: the one in use, unless an InLanguage holds.
Language CurrentLanguage();

// For its lifetime, this thread composes its texts in `language`: how one text is written in
// English for a trace and in the person's language for the screen.
class InLanguage {
 public:
  explicit InLanguage(Language language);
  ~InLanguage();
  InLanguage(const InLanguage&) = delete;
  InLanguage& operator=(const InLanguage&) = delete;

 private:
  std::optional<Language> Outer;
};

// The catalog's text for `english` in the current language; `english` itself when there is none.
std::string_view Translated(std::string_view english);
std::string_view Translated(std::string_view context, std::string_view english);

// The placeholders {1} to {9} of `text` replaced by the arguments, in their order; a placeholder
// without an argument stays as written, "{{" is a brace.
std::string Filled(std::string_view text, std::initializer_list<std::string_view> arguments);

// A number as a text of the current language: 1,5 in German.
std::string DecimalText(double value, int decimals);

namespace detail {
inline std::string_view Argument(std::string_view text) {
  return text;
}
inline std::string_view Argument(const std::string& text) {
  return text;
}
inline std::string_view Argument(const char* text) {
  return text;
}
template <typename Number>
  requires std::is_integral_v<Number>
std::string Argument(Number number) {
  return std::to_string(number);
}
}  // namespace detail

inline std::string_view Tr(std::string_view english) {
  return Translated(english);
}
inline std::string_view TrIn(std::string_view context, std::string_view english) {
  return Translated(context, english);
}
template <typename... Arguments>
  requires(sizeof...(Arguments) > 0)
std::string Tr(std::string_view english, const Arguments&... arguments) {
  return Filled(Translated(english), {std::string_view(detail::Argument(arguments))...});
}

// A marked text that stays English where it is written, translated where it is shown.
consteval std::string_view N_(std::string_view english) {
  return english;
}

// A text to show, composed once for each language it is needed in: English for the trace and the
// program-read records, the current language for the screen. A fixed text is looked up in the
// catalog; a composed one is written by its function, which reads its words through Tr.
class UserText {
 public:
  // Implicit, so that a fixed text (marked where it is written) goes wherever a shown one does.
  UserText(std::string_view english) : Fixed(english) {}    // NOLINT(google-explicit-constructor)
  UserText(const char* english) : Fixed(english) {}         // NOLINT(google-explicit-constructor)
  UserText(const std::string& english) : Fixed(english) {}  // NOLINT(google-explicit-constructor)
  explicit UserText(std::function<std::string()> compose) : Compose(std::move(compose)) {}

  std::string In(Language language) const;
  std::string English() const { return In(Language::English); }
  std::string Shown() const { return In(CurrentLanguage()); }

 private:
  std::string Fixed;  // a copy: a text may be kept, and outlive what it was made from
  std::function<std::string()> Compose;
};

}  // namespace qnf
