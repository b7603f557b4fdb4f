#include "cli/JsonFrontEnd.h"

#include <cstdio>

namespace qnf::cli {

TJsonFrontEnd::TJsonFrontEnd(const Arguments& arguments)
    : TConsoleFrontEnd(arguments, stdout, stderr, false) {}

void TJsonFrontEnd::ShowStatus(std::string_view text) {
  if (text == LastStatus) return;
  LastStatus.assign(text);
  if (!text.empty()) KeptTexts.emplace_back(text);
}

void TJsonFrontEnd::ShowErrorBox(std::string_view text) {
  KeptErrors.emplace_back(text);
}

void TJsonFrontEnd::ShowStandardError(std::string_view text) {
  KeptErrors.push_back(StandardErrorText(text));
}

}  // namespace qnf::cli
