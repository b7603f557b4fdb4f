#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/ConsoleFrontEnd.h"
#include "cli/JsonReports.h"

namespace qnf::cli {

// The front-end of --json: nothing goes out as it comes. The status texts and the error texts are
// kept in their order for the one JSON object at the end; the program's own notices (Ctrl-C)
// still go to standard error.
class TJsonFrontEnd : public TConsoleFrontEnd {
 public:
  explicit TJsonFrontEnd(const Arguments& arguments);

  void ShowStatus(std::string_view text) override;
  void ShowErrorBox(std::string_view text, std::string_view details) override;
  void ShowStandardError(std::string_view text, std::string_view details) override;
  void ShowProgress(int, int) override {}
  void ShowConfirmation(std::string_view text) override;

  // Each change of the status line, cleared lines left out.
  const std::vector<std::string>& Texts() const { return KeptTexts; }
  // What the error boxes said, as "Error: " would be followed on standard error, with their
  // specifics.
  const std::vector<ReportedError>& Errors() const { return KeptErrors; }
  // What the watching of the power cycle said, in its order.
  const std::vector<std::string>& Confirmations() const { return KeptConfirmations; }

 private:
  std::string LastStatus;
  std::vector<std::string> KeptTexts;
  std::vector<ReportedError> KeptErrors;
  std::vector<std::string> KeptConfirmations;
};

}  // namespace qnf::cli
