#include "cli/Reports.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "protocol/FailureDetails.h"
#include "update/ProgrammingTime.h"
#include "update/ProgressEstimate.h"

namespace qnf::cli {
namespace {

constexpr auto kReadyText = "Ready to update.";
// Before the image's SHA-256, which tells it from any other image whatever its name.
constexpr std::string_view kSha256Lead = "SHA-256: ";
constexpr auto kNotUpgradeableNote =
    "An application whose version says it is not user-upgradeable is refused as well:";

// Sizes and addresses with as many digits as they need; codes with two.
std::string Hex(std::int64_t value) {
  return HexText(static_cast<std::uint64_t>(value), 1);
}

std::string Code(std::uint8_t code) {
  return HexText(code);
}

std::string Plural(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// "model 0x0B", "models 0x00, 0x01, 0x80".
std::string ModelsText(const std::vector<std::uint8_t>& models) {
  std::string text = models.size() == 1 ? "model " : "models ";
  for (std::size_t i = 0; i < models.size(); ++i) text += (i ? ", " : "") + Code(models[i]);
  return text;
}

std::string ProfileText(const ProgrammingProfile& profile) {
  return Plural(profile.MCUCount, "MCU", "MCUs") + ", boot-loader type " +
         std::to_string(profile.LoaderType) + ", image of " + Hex(profile.FileLength) +
         " bytes with its model byte at " + Hex(profile.IDAddress);
}

std::string PlanText(const ProgrammingPlan& plan) {
  return "programmed " + Hex(plan.Start) + ".." +
         Hex(std::max(plan.End, plan.Start + plan.BlockSize) - 1) + ": " +
         Plural(plan.BlocksPerMcu, "block", "blocks") + " of " + std::to_string(plan.BlockSize) +
         " bytes per MCU";
}

std::string DurationsText(const ProgrammingPlan& plan) {
  return "flash programming takes about " + DurationText(EstimateProgrammingTime(plan, false)) +
         " directly, " + DurationText(EstimateProgrammingTime(plan, true)) + " through the dongle";
}

}  // namespace

std::string CodesText(std::span<const std::uint8_t> codes) {
  std::string text;
  for (std::size_t i = 0; i < codes.size();) {
    std::size_t last = i;
    while (last + 1 < codes.size() && codes[last + 1] == codes[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += Code(codes[i]);
    if (last > i) text += "-" + Code(codes[last]);
    i = last + 1;
  }
  return text;
}

std::string DurationText(std::chrono::milliseconds time) {
  using namespace std::chrono;
  const auto tenths = round<duration<std::int64_t, std::deci>>(time).count();
  // 59.96 s would read "60.0 s": from there on it is a clock.
  if (tenths < 600) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
  }
  return ClockText(ceil<seconds>(time));
}

std::string ModelsReport(const ModelListing& listing) {
  constexpr std::size_t kReportedWidth = 28;
  std::string text =
      "Models this tool updates:\n"
      "model  MCUs  type  image     start     model byte  " +
      Padded("controllers report", kReportedWidth) + "images carry\n";
  for (const ListedModel& model : listing.Updated) {
    const ProgrammingProfile& p = model.Profile;
    char head[80];
    std::snprintf(head, sizeof head, "%s   %-4d  %-4d  %-8s  %-8s  at %-7s  ",
                  Code(model.Model).c_str(), int{p.MCUCount}, int{p.LoaderType},
                  Hex(p.FileLength).c_str(), Hex(p.StartAddress).c_str(), Hex(p.IDAddress).c_str());
    text += head + Padded(CodesText(model.ControllerCodes), kReportedWidth) +
            CodesText(model.ImageBytes) + "\n";
  }
  text += "\nCodes it refuses:\n";
  for (const RefusedCodes& refused : listing.Refused) {
    text += "  " + CodesText(refused.Codes) + "\n    " +
            std::string(RefusalMessage(refused.Reason)) + "\n";
  }
  text += std::string(kNotUpgradeableNote) + "\n    " +
          std::string(RefusalMessage(Refusal::NotUserUpgradeable)) + "\n";
  return text;
}

std::string InspectionReport(std::string_view imageName, const ImageInspection& inspection,
                             const std::optional<std::string>& sha256) {
  std::string text = std::string(imageName) + ": " + std::to_string(inspection.Size) + " bytes";
  const std::string identity = sha256 ? std::string(kSha256Lead) + *sha256 + "\n" : std::string();
  if (inspection.BySize.empty()) {
    return text + ", the image size of no model this tool updates\n" + identity;
  }
  std::vector<std::uint8_t> models;
  for (const SizeMatch& match : inspection.BySize) {
    models.insert(models.end(), match.Models.begin(), match.Models.end());
  }
  text += ", the image size of " + ModelsText(models) + "\n" + identity;
  for (const SizeMatch& match : inspection.BySize) {
    const ProgrammingProfile& p = match.Profile;
    std::string head = ModelsText(match.Models);
    head.front() = 'M';
    text += head + ": " + Plural(p.MCUCount, "MCU", "MCUs") + ", boot-loader type " +
            std::to_string(p.LoaderType) + ", model byte at " + Hex(p.IDAddress) + "\n";
    text += "  the image's model byte " + Code(match.ModelByte);
    if (!match.Model || !match.Plan) {
      text += match.Models.size() == 1 ? " does not fit it\n" : " fits none of them\n";
      continue;
    }
    text += " fits model " + Code(*match.Model) + " (controllers reporting " +
            CodesText(ControllerCodesOf(*match.Model)) + ")\n";
    text += "  " + PlanText(*match.Plan) + "\n  " + DurationsText(*match.Plan) + "\n";
  }
  return text;
}

std::string CheckReport(const CheckedController& controller) {
  std::string text = controller.BootLoader ? "The controller waits in its boot loader.\n"
                                           : "The controller runs its application firmware.\n";
  text += "Model " + Code(controller.Model) + " (reported as " + Code(controller.RawModel) +
          "): " + ProfileText(controller.Profile) + "\n";
  if (controller.Sha256) text += "Image " + std::string(kSha256Lead) + *controller.Sha256 + "\n";
  std::string plan = PlanText(controller.Plan);
  plan.front() = 'P';
  text += plan + "\n";
  text += "Flash programming takes about " +
          DurationText(EstimateProgrammingTime(controller.Plan, controller.Dongle)) +
          (controller.Dongle ? " through the dongle.\n" : " directly.\n");
  return text + kReadyText + "\n";
}

}  // namespace qnf::cli
