/*
 * Turns the results of models, inspect and check into translated plain text; it returns strings
 * and leaves the writing to the caller. The three report builders share helpers for codes,
 * addresses, MCU counts and plans, so a value reads alike in each report. Singular and plural, or
 * the start and the middle of a line, are separate whole phrases with numbered places, so a
 * translation can reorder its words. Times are estimated from the programming plan and then worded
 * by DurationText.
 */
#include "cli/Reports.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "cli/TextColumns.h"
#include "platform/Translation.h"
#include "protocol/FailureDetails.h"
#include "update/ProgrammingTime.h"
#include "update/ProgressEstimate.h"

namespace qnf::cli {
namespace {

// Sizes and addresses with as many digits as they need; codes with two.
std::string Hex(std::int64_t value) {
  // The value must not be negative: the cast would turn -1 into the largest 64-bit number.
  return HexText(static_cast<std::uint64_t>(value), 1);
}

std::string Code(std::uint8_t code) {
  return HexText(code);
}

std::string McusText(int count) {
  return count == 1 ? Tr("{1} MCU", count) : Tr("{1} MCUs", count);
}

std::string CodeList(const std::vector<std::uint8_t>& codes) {
  // Lists each code by itself in the given order, where CodesText joins neighbours: 0x00, 0x01
  // here is 0x00-0x01 there.
  std::string text;
  for (std::size_t i = 0; i < codes.size(); ++i) text += (i ? ", " : "") + Code(codes[i]);
  return text;
}

// "model 0x0B", "models 0x00, 0x01, 0x80"; at the start of a line "Model 0x0B".
std::string ModelsText(const std::vector<std::uint8_t>& models, bool leading) {
  const bool one = models.size() == 1;
  const std::string codes = CodeList(models);
  if (leading) return one ? Tr("Model {1}", codes) : Tr("Models {1}", codes);
  return one ? Tr("model {1}", codes) : Tr("models {1}", codes);
}

std::string ProfileText(const ProgrammingProfile& profile) {
  // TRANSLATORS: {1} is the number of MCUs ("2 MCUs"); {3} and {4} are hex numbers.
  return Tr("{1}, boot-loader type {2}, image of {3} bytes with its model byte at {4}",
            McusText(profile.MCUCount), int{profile.LoaderType}, Hex(profile.FileLength),
            Hex(profile.IDAddress));
}

// The range the plan programs and its blocks; `leading` at the start of a line.
std::string PlanText(const ProgrammingPlan& plan, bool leading) {
  const std::string blocks = plan.BlocksPerMcu == 1 ? Tr("{1} block", plan.BlocksPerMcu)
                                                    : Tr("{1} blocks", plan.BlocksPerMcu);
  const std::string first = Hex(plan.Start);
  // End is one past the last byte, hence the - 1. The range shown covers at least one block: with
  // Start and End both 0x2000 and a BlockSize of 0x100 the max gives 0x20FF, where End alone would
  // give 0x1FFF, below the start.
  const std::string last = Hex(std::max(plan.End, plan.Start + plan.BlockSize) - 1);
  // TRANSLATORS: {1}..{2} is an address range; {3} a number of blocks ("250 blocks").
  return leading ? Tr("Programmed {1}..{2}: {3} of {4} bytes per MCU", first, last, blocks,
                      plan.BlockSize)
                 : Tr("programmed {1}..{2}: {3} of {4} bytes per MCU", first, last, blocks,
                      plan.BlockSize);
}

std::string DurationsText(const ProgrammingPlan& plan) {
  // false estimates the direct route, true the one through the dongle. An image alone does not
  // tell which will be used, so both are given; CheckReport knows the route and gives one.
  return Tr("flash programming takes about {1} directly, {2} through the dongle",
            DurationText(EstimateProgrammingTime(plan, false)),
            DurationText(EstimateProgrammingTime(plan, true)));
}

// The columns of what `models` prints: the heading, and the least width the English report has
// always given it.
struct ModelColumn {
  // Only marked for translation in the table; ModelsReport translates it at run time, when it
  // builds the heading row.
  std::string_view Heading;
  std::size_t Least;
};

// clang-format off
constexpr ModelColumn kModelColumns[] = {
    {N_("model"),              5},
    {N_("MCUs"),               4},
    {N_("type"),               4},
    {N_("image"),              8},
    {N_("start"),              8},
    {N_("model byte"),        10},
    {N_("controllers report"), 26},
    {N_("images carry"),       0},
};
// clang-format on

}  // namespace

std::string CodesText(std::span<const std::uint8_t> codes) {
  std::string text;
  for (std::size_t i = 0; i < codes.size();) {
    // last moves to the end of a run of consecutive codes. The sum is an int, so 0xFF + 1 is 256
    // and cannot match 0x00. For 0x0C, 0x0E, 0x0F the first pass writes 0x0C and the second adds
    // 0x0E-0x0F.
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
  // Rounding comes before the choice of form: 1940 ms is 19 tenths and reads 1.9 s, 59940 ms is
  // 599 and still reads in seconds, 59960 ms is 600 and becomes a clock.
  const auto tenths = round<duration<std::int64_t, std::deci>>(time).count();
  // 59.96 s would read "60.0 s": from there on it is a clock.
  if (tenths < 600) return Tr("{1} s", DecimalText(static_cast<double>(tenths) / 10, 1));
  // Rounds up from the time itself, not from the tenths: 181200 ms becomes 182 s, shown as 3:02.
  return ClockText(ceil<seconds>(time));
}

std::string ModelsReport(const ModelListing& listing) {
  std::vector<std::vector<std::string>> rows(1);
  std::vector<std::size_t> least;
  for (const ModelColumn& column : kModelColumns) {
    rows.front().emplace_back(Tr(column.Heading));
    least.push_back(column.Least);
  }
  for (const ListedModel& model : listing.Updated) {
    const ProgrammingProfile& p = model.Profile;
    // TRANSLATORS: where the image's model byte is (an address), under the heading "model byte".
    std::string at = Tr("at {1}", Hex(p.IDAddress));
    // The cells follow the order of kModelColumns; a new column needs an entry there and a cell
    // here, or headings and values no longer match.
    rows.push_back({Code(model.Model), std::to_string(p.MCUCount), std::to_string(p.LoaderType),
                    Hex(p.FileLength), Hex(p.StartAddress), std::move(at),
                    CodesText(model.ControllerCodes), CodesText(model.ImageBytes)});
  }
  std::string text = std::string(Tr("Models this tool updates:")) + "\n" +
                     AlignedColumns(rows, least) + "\n" + std::string(Tr("Codes it refuses:")) +
                     "\n";
  for (const RefusedCodes& refused : listing.Refused) {
    text += "  " + CodesText(refused.Codes) + "\n    " +
            std::string(Tr(RefusalMessage(refused.Reason))) + "\n";
  }
  // This refusal depends on the application's version, not on a model code, so it has no codes to
  // list and is added after the loop.
  text += std::string(Tr("An application whose version says it is not user-upgradeable is "
                         "refused as well:")) +
          "\n    " + std::string(Tr(RefusalMessage(Refusal::NotUserUpgradeable))) + "\n";
  return text;
}

std::string InspectionReport(std::string_view imageName, const ImageInspection& inspection,
                             const std::optional<std::string>& sha256) {
  const std::string identity = sha256 ? Tr("SHA-256: {1}", *sha256) + "\n" : std::string();
  // Without a size match there is no profile to describe and no model byte to judge, so the report
  // ends here.
  if (inspection.BySize.empty()) {
    return Tr("{1}: {2} bytes, the image size of no model this tool updates", imageName,
              inspection.Size) +
           "\n" + identity;
  }
  // The first line names the models of all groups together; the loop further down then takes one
  // group, with its shared profile, at a time.
  std::vector<std::uint8_t> models;
  for (const SizeMatch& match : inspection.BySize) {
    models.insert(models.end(), match.Models.begin(), match.Models.end());
  }
  std::string text = Tr("{1}: {2} bytes, the image size of {3}", imageName, inspection.Size,
                        ModelsText(models, false)) +
                     "\n" + identity;
  for (const SizeMatch& match : inspection.BySize) {
    const ProgrammingProfile& p = match.Profile;
    text += Tr("{1}: {2}, boot-loader type {3}, model byte at {4}", ModelsText(match.Models, true),
               McusText(p.MCUCount), int{p.LoaderType}, Hex(p.IDAddress)) +
            "\n  ";
    const std::string byte = Code(match.ModelByte);
    // A group without a fitting model or a plan gets the misfit line and no times. The test also
    // makes it valid to dereference Model and Plan below.
    if (!match.Model || !match.Plan) {
      text +=
          (match.Models.size() == 1 ? Tr("the image's model byte {1} does not fit it", byte)
                                    : Tr("the image's model byte {1} fits none of them", byte)) +
          "\n";
      continue;
    }
    text += Tr("the image's model byte {1} fits model {2} (controllers reporting {3})", byte,
               Code(*match.Model), CodesText(ControllerCodesOf(*match.Model))) +
            "\n";
    text += "  " + PlanText(*match.Plan, false) + "\n  " + DurationsText(*match.Plan) + "\n";
  }
  return text;
}

std::string CheckReport(const CheckedController& controller) {
  std::string text(controller.BootLoader ? Tr("The controller waits in its boot loader.")
                                         : Tr("The controller runs its application firmware."));
  text += "\n" +
          Tr("Model {1} (reported as {2}): {3}", Code(controller.Model), Code(controller.RawModel),
             ProfileText(controller.Profile)) +
          "\n";
  if (controller.Sha256) text += Tr("Image SHA-256: {1}", *controller.Sha256) + "\n";
  text += PlanText(controller.Plan, true) + "\n";
  // The same Dongle flag picks the estimate here and the sentence below, so the two must change
  // together.
  const std::string duration =
      DurationText(EstimateProgrammingTime(controller.Plan, controller.Dongle));
  text += (controller.Dongle ? Tr("Flash programming takes about {1} through the dongle.", duration)
                             : Tr("Flash programming takes about {1} directly.", duration)) +
          "\n";
  return text + std::string(Tr("Ready to update.")) + "\n";
}

}  // namespace qnf::cli
