/*
 * Collects what the engine reports in member lists instead of printing it, so that the texts can
 * be read back once the command has ended.
 */
#include "cli/JsonFrontEnd.h"

#include <cstdio>

#include "protocol/FailureDetails.h"

namespace qnf::cli {

TJsonFrontEnd::TJsonFrontEnd(const Arguments& arguments)
    : TConsoleFrontEnd(arguments, stdout, stderr, false) {}

void TJsonFrontEnd::ShowStatus(std::string_view text) {
  if (text == LastStatus) return;
  // Remembered even when empty: the sequence A, A, cleared, A keeps A twice, since clearing the
  // line makes the next A a change again.
  LastStatus.assign(text);
  if (!text.empty()) KeptTexts.emplace_back(text);
}

void TJsonFrontEnd::ShowConfirmation(std::string_view text) {
  if (!text.empty()) KeptConfirmations.emplace_back(text);
}

void TJsonFrontEnd::ShowErrorBox(std::string_view text, std::string_view details) {
  KeptErrors.push_back({std::string(text), std::string(details)});
}

void TJsonFrontEnd::ShowStandardError(std::string_view text, std::string_view details) {
  KeptErrors.push_back({StandardErrorText(text), std::string(details)});
}

}  // namespace qnf::cli
