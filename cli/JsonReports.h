#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Reports.h"
#include "platform/Translation.h"
#include "update/ImageFit.h"
#include "update/ModelListing.h"

namespace qnf::cli {

// An error as a person reads it: its text after "Error: ", and its specifics (lines of their own,
// empty when there are none).
struct ReportedError {
  std::string Text;
  std::string Details;
};

// What every --json object holds: the command, its exit status and that status's name, the
// texts of its errors and their specifics, and the trace file (empty: none was kept).
nlohmann::json JsonEnvelope(std::string_view command, int status, std::string_view result,
                            const std::vector<ReportedError>& errors, std::string_view traceFile);

// What --json writes is read by programs, in English whatever the person's language: while one
// lives with `json` true, this thread (the engine on it too) composes its texts in English.
class EnglishForJson {
 public:
  explicit EnglishForJson(bool json) {
    if (json) Scope.emplace(Language::English);
  }

 private:
  std::optional<InLanguage> Scope;
};

// `text` in English for --json, else as the person reads it.
inline std::string TextFor(bool json, const UserText& text) {
  return json ? text.English() : text.Shown();
}

// What each command adds to it.
nlohmann::json ModelsJson(const ModelListing& listing);
nlohmann::json InspectionJson(std::string_view imageName, const ImageInspection& inspection,
                              const std::optional<std::string>& sha256);
nlohmann::json CheckedControllerJson(const CheckedController& controller);

// The object as one line for standard output. Bytes that are not UTF-8 (a file name in another
// encoding) become U+FFFD rather than failing the output.
std::string JsonLine(const nlohmann::json& object);

}  // namespace qnf::cli
