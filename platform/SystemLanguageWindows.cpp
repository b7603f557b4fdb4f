#include <windows.h>

#include <cwchar>
#include <vector>

#include "platform/Translation.h"
#include "platform/WideText.h"

namespace qnf {

// The user's UI languages in the order of their preference ("de-DE", then the fallbacks).
Language SystemLanguage() {
  ULONG count = 0, size = 0;
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) {
    return Language::English;
  }
  std::vector<wchar_t> names(size);
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) {
    return Language::English;
  }
  for (const wchar_t* name = names.data(); *name; name += std::wcslen(name) + 1) {
    if (const auto language = LanguageOfCode(Utf8FromWide(name))) return *language;
  }
  return Language::English;
}

}  // namespace qnf
