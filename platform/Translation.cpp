/*
 * Chooses the language of shown texts and looks their translations up in the compiled catalogs.
 * LanguageOfVariables and LanguageOfCode turn locale names into a Language, and UseLanguage sets
 * the one in use. Translated searches that language's catalog by the English text and falls back
 * to the English itself. An InLanguage object overrides the choice on its own thread, which
 * UserText::In relies on to compose one text in several languages.
 */
#include "platform/Translation.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>

#include "platform/Catalogs.h"

namespace qnf {
namespace {

// Shared by all threads, so atomic; Composing overrides it per thread while it holds a value.
std::atomic<Language> InUse{Language::English};
thread_local std::optional<Language> Composing;

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters fold, whatever the C locale: 'D' (68) becomes 'd' (100), and the bytes of
    // longer UTF-8 sequences stay as they are.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A compiled gettext catalog (a .mo file): a header, then two tables of (length, offset) pairs,
// the English texts sorted bytewise and their translations in the same order. Built into the
// program by the build, and read with every offset checked all the same.
class MoCatalog {
 public:
  explicit MoCatalog(std::span<const unsigned char> bytes) : Bytes(bytes) {
    constexpr std::uint32_t kMagic = 0x950412de;
    // Bytes that fail this leave Count at 0, so Find searches nothing and the texts stay English.
    if (Bytes.size() < 20 || Word(0) != kMagic) return;
    Count = Word(8);
    Originals = Word(12);
    Translations = Word(16);
    const auto tableEnd = [this](std::uint32_t table) {
      // Summed in 64 bits, since a large offset or Count would wrap in 32 and pass the check
      // below.
      return static_cast<std::uint64_t>(table) + 8ULL * Count;
    };
    if (tableEnd(Originals) > Bytes.size() || tableEnd(Translations) > Bytes.size()) Count = 0;
  }

  std::optional<std::string_view> Find(std::string_view key) const {
    std::uint32_t low = 0, high = Count;
    while (low < high) {
      const std::uint32_t middle = low + (high - low) / 2;
      const std::optional<std::string_view> original = Entry(Originals, middle);
      if (!original) return std::nullopt;
      // compare orders chars as unsigned bytes, the order the originals are sorted in; a signed
      // comparison would miss texts with bytes above 127.
      const int order = original->compare(key);
      if (order == 0) return Entry(Translations, middle);
      if (order < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return std::nullopt;
  }

 private:
  std::uint32_t Word(std::size_t at) const {
    return static_cast<std::uint32_t>(Bytes[at]) | static_cast<std::uint32_t>(Bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(Bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(Bytes[at + 3]) << 24;
  }

  std::optional<std::string_view> Entry(std::uint32_t table, std::uint32_t index) const {
    const std::uint32_t length = Word(table + 8ULL * index);
    const std::uint32_t offset = Word(table + 8ULL * index + 4);
    // Equality is refused too, because gettext puts a NUL after every text and that byte must also
    // lie inside.
    if (static_cast<std::uint64_t>(offset) + length >= Bytes.size()) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(Bytes.data()) + offset, length);
  }

  std::span<const unsigned char> Bytes;
  std::uint32_t Count = 0;
  std::uint32_t Originals = 0;
  std::uint32_t Translations = 0;
};

const MoCatalog& CatalogFor(Language language) {
  // Built once, on first use. The rows must stand in the order of the enum, since its value is the
  // index.
  static const std::array<MoCatalog, kLanguages.size()> catalogs = [] {
    return std::array<MoCatalog, kLanguages.size()>{
        MoCatalog(CompiledCatalog(Language::English)), MoCatalog(CompiledCatalog(Language::German)),
        MoCatalog(CompiledCatalog(Language::French)), MoCatalog(CompiledCatalog(Language::Spanish)),
        MoCatalog(CompiledCatalog(Language::ChineseSimplified))};
  }();
  return catalogs[static_cast<std::size_t>(language)];
}

std::string_view Looked(std::string_view key, std::string_view english) {
  const Language language = CurrentLanguage();
  // The empty text is the key of a gettext catalog's header, so it must not be looked up.
  if (language == Language::English || english.empty()) return english;
  const std::optional<std::string_view> found = CatalogFor(language).Find(key);
  // An empty translation is one not yet written.
  return found && !found->empty() ? *found : english;
}

}  // namespace

std::optional<Language> LanguageOfCode(std::string_view code) {
  // "de_AT.UTF-8@euro": the language, then the territory or script, then what the system adds.
  code = code.substr(0, code.find_first_of(".@"));
  const std::string_view language = code.substr(0, code.find_first_of("_-"));
  // For "de" alone, substr(3) on two characters would throw, hence the size check.
  const std::string_view rest =
      language.size() < code.size() ? code.substr(language.size() + 1) : std::string_view{};
  if (EqualIgnoringCase(code, "C") || EqualIgnoringCase(code, "POSIX")) return Language::English;
  if (EqualIgnoringCase(language, "zh")) {
    // "zh-Hans-CN" gives "Hans"; plain "zh" gives an empty region, which counts as simplified.
    // "zh_TW" matches nothing below.
    const std::string_view region = rest.substr(0, rest.find_first_of("_-"));
    // Simplified where it is written: China, Singapore, or the script named.
    for (const std::string_view simplified : {"", "CN", "SG", "Hans", "chs"}) {
      if (EqualIgnoringCase(region, simplified)) return Language::ChineseSimplified;
    }
    return std::nullopt;
  }
  for (const LanguageInfo& info : kLanguages) {
    if (info.Id != Language::ChineseSimplified && EqualIgnoringCase(language, info.Code)) {
      return info.Id;
    }
  }
  return std::nullopt;
}

Language LanguageOfVariables(const LanguageVariables& variables) {
  std::string_view locale = variables.LcAll;
  if (locale.empty()) locale = variables.LcMessages;
  if (locale.empty()) locale = variables.Lang;
  const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  // Checked before LANGUAGE, which the C locale overrules: LANG=C.UTF-8 with LANGUAGE=de gives
  // English.
  if (name.empty() || EqualIgnoringCase(name, "C") || EqualIgnoringCase(name, "POSIX")) {
    return Language::English;
  }
  // With LANG=de_DE.UTF-8, LANGUAGE=it:fr gives French, as "it" has no catalog and is skipped. An
  // empty list, or one without a match, falls through to the locale.
  for (std::string_view list = variables.Language; !list.empty();) {
    const std::size_t colon = list.find(':');
    if (const auto listed = LanguageOfCode(list.substr(0, colon))) return *listed;
    list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
  }
  return LanguageOfCode(locale).value_or(Language::English);
}

void UseLanguage(Language language) {
  InUse = language;
}

Language CurrentLanguage() {
  return Composing.value_or(InUse.load());
}

// Saving the outer value lets these objects nest, provided they end in reverse order on the thread
// that made them.
InLanguage::InLanguage(Language language) : Outer(Composing) {
  Composing = language;
}

InLanguage::~InLanguage() {
  Composing = Outer;
}

std::string_view Translated(std::string_view english) {
  return Looked(english, english);
}

std::string_view Translated(std::string_view context, std::string_view english) {
  // gettext's key for a text with a context: the context, EOT, the text.
  std::string key;
  key.reserve(context.size() + 1 + english.size());
  // The key serves only for the search; the result points into the catalog or at the caller's
  // text, so it outlives the key.
  key.append(context).append(1, '\x04').append(english);
  const Language language = CurrentLanguage();
  if (language == Language::English || english.empty()) return english;
  const std::optional<std::string_view> found = CatalogFor(language).Find(key);
  return found && !found->empty() ? *found : english;
}

// Works in one pass, so braces inside arguments are never read as placeholders. "{2}/{1}" with "a"
// and "b" gives "b/a", and "{{1}" gives "{1}".
std::string Filled(std::string_view text, std::initializer_list<std::string_view> arguments) {
  std::string filled;
  filled.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '{') {
      filled += '{';
      ++i;
      continue;
    }
    if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' &&
        text[i + 2] == '}') {
      const auto index = static_cast<std::size_t>(text[i + 1] - '1');
      if (index < arguments.size()) {
        filled += arguments.begin()[index];
        i += 2;
        continue;
      }
    }
    filled += text[i];
  }
  return filled;
}

std::string DecimalText(double value, int decimals) {
  char digits[64];
  const int length = std::snprintf(digits, sizeof digits, "%.*f", decimals, value);
  std::string text(digits, length > 0 ? static_cast<std::size_t>(length) : 0);
  // snprintf writes the "C" locale's point: the program never changes its C locale.
  if (const std::size_t point = text.find('.'); point != std::string::npos) {
    text.replace(point, 1, Info(CurrentLanguage()).Decimal);
  }
  return text;
}

std::string UserText::In(Language language) const {
  // Must be set before Compose runs, so that the Tr and DecimalText calls inside it see this
  // language and not the thread's own.
  const InLanguage composing(language);
  return Compose ? Compose() : std::string(Translated(Fixed));
}

}  // namespace qnf
