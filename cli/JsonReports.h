#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Reports.h"
#include "update/ImageFit.h"
#include "update/ModelListing.h"

namespace qnf::cli {

// What every --json object holds: the command, its exit status and that status's name, and the
// texts of its errors as a person would read them after "Error: ".
nlohmann::json JsonEnvelope(std::string_view command, int status, std::string_view result,
                            const std::vector<std::string>& errors);

// What each command adds to it.
nlohmann::json ModelsJson(const ModelListing& listing);
nlohmann::json InspectionJson(std::string_view imageName, const ImageInspection& inspection);
nlohmann::json CheckedControllerJson(const CheckedController& controller);

// The object as one line for standard output. Bytes that are not UTF-8 (a file name in another
// encoding) become U+FFFD rather than failing the output.
std::string JsonLine(const nlohmann::json& object);

}  // namespace qnf::cli
