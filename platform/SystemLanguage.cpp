/*
 * Reads the four locale environment variables and leaves the choice among them to
 * LanguageOfVariables.
 */
#include <cstdlib>

#include "platform/Translation.h"

namespace qnf {

Language SystemLanguage() {
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    // getenv gives null for an unset variable, and a string_view cannot be built from null.
    return std::string_view(value ? value : "");
  };
  return LanguageOfVariables({.Language = variable("LANGUAGE"),
                              .LcAll = variable("LC_ALL"),
                              .LcMessages = variable("LC_MESSAGES"),
                              .Lang = variable("LANG")});
}

}  // namespace qnf
