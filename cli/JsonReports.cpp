/*
 * Builds the JSON objects that the commands print, from results already worked out elsewhere.
 * JsonEnvelope makes the part common to the commands, the other public builders make the parts
 * special to one command, and JsonLine turns a finished object into text. Profiles and plans go
 * through shared helpers, so they have the same keys wherever they appear. Values that are missing
 * are mostly written as null, which keeps the key present for a script.
 */
#include "cli/JsonReports.h"

#include <nlohmann/json.hpp>

#include "protocol/CommandOutcome.h"
#include "update/ProgrammingTime.h"

namespace qnf::cli {
namespace {

using nlohmann::json;

json ProfileJson(const ProgrammingProfile& profile) {
  return {{"mcus", profile.MCUCount},
          {"loader_type", profile.LoaderType},
          {"image_size", profile.FileLength},
          {"flash_length", profile.FlashLength},
          {"start_address", profile.StartAddress},
          {"model_byte_offset", profile.IDAddress}};
}

// The estimated time depends on how the controller is connected, so both are given in
// milliseconds: the flag is false for a direct connection and true for one through the dongle.
json PlanJson(const ProgrammingPlan& plan) {
  return {{"block_size", plan.BlockSize},
          {"start", plan.Start},
          {"end", plan.End},
          {"blocks_per_mcu", plan.BlocksPerMcu},
          {"duration_ms",
           {{"direct", EstimateProgrammingTime(plan, false).count()},
            {"dongle", EstimateProgrammingTime(plan, true).count()}}}};
}

// The name a script knows a refusal by: the exit status's.
std::string_view RefusalName(Refusal refusal) {
  // None is no refusal, but it shares the NotSupported name so that every value yields a name.
  // With no default label, a compiler can warn when a new Refusal is left out.
  switch (refusal) {
    case Refusal::NotUserUpgradeable:
      return OutcomeName(CommandOutcome::NotUserUpgradeable);
    case Refusal::UseUsbLoader:
      return OutcomeName(CommandOutcome::UseUsbLoader);
    case Refusal::NotSupported:
    case Refusal::None:
      break;
  }
  return OutcomeName(CommandOutcome::NotSupported);
}

}  // namespace

// `errors` and `details` are parallel arrays: entry i of one belongs to entry i of the other. An
// error without specifics therefore still adds an empty string to `details`.
json JsonEnvelope(std::string_view command, int status, std::string_view result,
                  const std::vector<ReportedError>& errors, std::string_view traceFile) {
  json texts = json::array();
  json details = json::array();
  for (const ReportedError& error : errors) {
    texts.push_back(error.Text);
    details.push_back(error.Details);
  }
  // nlohmann::json makes an object of a braced list only when every element is a pair starting
  // with a string; otherwise the list becomes an array.
  return {{"command", command}, {"status", status},
          {"result", result},   {"errors", texts},
          {"details", details}, {"trace", traceFile.empty() ? json(nullptr) : json(traceFile)}};
}

json ModelsJson(const ModelListing& listing) {
  json models = json::array();
  for (const ListedModel& model : listing.Updated) {
    models.push_back({{"model", model.Model},
                      {"controller_codes", model.ControllerCodes},
                      {"image_model_bytes", model.ImageBytes},
                      {"profile", ProfileJson(model.Profile)}});
  }
  json refused = json::array();
  for (const RefusedCodes& codes : listing.Refused) {
    refused.push_back({{"reason", RefusalName(codes.Reason)},
                       {"message", RefusalMessage(codes.Reason)},
                       {"codes", codes.Codes}});
  }
  // This refusal stands apart from the `refused` list and carries a reason and a message but no
  // codes.
  return {{"models", models},
          {"refused", refused},
          {"not_user_upgradeable",
           {{"reason", RefusalName(Refusal::NotUserUpgradeable)},
            {"message", RefusalMessage(Refusal::NotUserUpgradeable)}}}};
}

json InspectionJson(std::string_view imageName, const ImageInspection& inspection,
                    const std::optional<std::string>& sha256) {
  json bySize = json::array();
  for (const SizeMatch& match : inspection.BySize) {
    // Starts as a match on size alone, with every key present. The model, its codes and the plan
    // stay null or empty unless the test below fills them.
    json entry = {{"models", match.Models},
                  {"profile", ProfileJson(match.Profile)},
                  {"model_byte", match.ModelByte},
                  {"fits", nullptr},
                  {"controller_codes", json::array()},
                  {"plan", nullptr}};
    // Both are needed: `fits` is filled only together with a plan, so a script that finds a model
    // there can rely on the plan too.
    if (match.Model && match.Plan) {
      entry["fits"] = *match.Model;
      entry["controller_codes"] = ControllerCodesOf(*match.Model);
      entry["plan"] = PlanJson(*match.Plan);
    }
    bySize.push_back(entry);
  }
  return {{"image", imageName},
          {"size", inspection.Size},
          {"sha256", sha256 ? json(*sha256) : json(nullptr)},
          {"by_size", bySize}};
}

json CheckedControllerJson(const CheckedController& controller) {
  return {{"boot_loader", controller.BootLoader},
          {"reported_model", controller.RawModel},
          {"model", controller.Model},
          {"profile", ProfileJson(controller.Profile)},
          {"plan", PlanJson(controller.Plan)},
          {"dongle", controller.Dongle}};
}

std::string JsonLine(const json& object) {
  // An indent of -1 puts the object on one line. Line breaks inside strings are escaped, so the
  // only real one is the "\n" added at the end, and a reader can take one line as one object.
  return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace qnf::cli
