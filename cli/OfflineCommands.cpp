/*
 * Answers the two commands that need no controller, from the model table and, for inspect, an
 * image file. Each makes its text report and its JSON fields, chooses an ending and hands them to
 * Finish, which writes the one form asked for and returns the exit status. EnglishForJson comes
 * first in both, as the texts made after it must be English with --json.
 */
#include "cli/OfflineCommands.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Commands.h"
#include "cli/ConsoleFrontEnd.h"
#include "cli/ExitStatus.h"
#include "cli/JsonReports.h"
#include "cli/ReportStatus.h"
#include "cli/Reports.h"
#include "cli/Terminal.h"
#include "platform/Sha256.h"
#include "platform/SystemErrorText.h"
#include "platform/Translation.h"
#include "protocol/CommandOutcome.h"
#include "protocol/FailureDetails.h"
#include "update/ImageFile.h"
#include "update/ImageFit.h"
#include "update/ModelListing.h"
#include "update/ModelTable.h"
#include "update/UpdateFailureDetails.h"

namespace qnf::cli {
namespace {

// Checked when compiling: a model with a longer image would have it left unread by RunInspect, and
// its model byte never looked at. The limit itself is allowed in both places.
static_assert(
    [] {
      for (const model_table::ProfileRow& row : model_table::kProfiles) {
        if (row.Profile.FileLength > ImageFile::kLargestHashed) return false;
      }
      return true;
    }(),
    "inspect reads every image of a model's size");

// The end of models and inspect: the report on standard output, the error on standard error, or
// everything in one JSON object. They talk to no controller, so they keep no trace.
int Finish(const Arguments& arguments, CommandEnding ending, const std::string& report,
           const nlohmann::json& fields, const std::optional<ReportedError>& error) {
  if (arguments.Json) {
    const std::vector<ReportedError> errors =
        error ? std::vector<ReportedError>{*error} : std::vector<ReportedError>{};
    nlohmann::json object =
        JsonEnvelope(CommandOf(arguments.Command)->Word, ending.Status, ending.Name, errors, {});
    // A failure before any inspection passes {} here, which is a null value, and update would
    // throw on it.
    if (fields.is_object()) object.update(fields);
    WriteText(stdout, JsonLine(object));
    return ending.Status;
  }
  if (!report.empty()) WriteText(stdout, report);
  // Can follow a report: an image that does not fit gets both, the report on what was found and
  // the error on why it is refused.
  if (error) WriteText(stderr, ErrorLines(error->Text, error->Details));
  return ending.Status;
}

}  // namespace

int RunModels(const Arguments& arguments) {
  const EnglishForJson english(arguments.Json);
  const ModelListing listing = ListModels();
  return Finish(arguments, {kReportSuccessStatus, ReportSuccessName(ReportSuccess::ModelsListed)},
                ModelsReport(listing), ModelsJson(listing), std::nullopt);
}

int RunInspect(const Arguments& arguments) {
  const EnglishForJson english(arguments.Json);
  ImageFile file;
  if (!file.Open(arguments.Image)) {
    return Finish(arguments, EndingOfOutcome(CommandOutcome::FileOpenError), {}, {},
                  ReportedError{std::string(Tr(kFileOpenError)),
                                FileOpenDetails(arguments.Image, file.OpenFailure())});
  }
  // Declared outside the try block, as the report and the verdict below need it.
  ImageInspection inspection;
  std::optional<std::string> sha256;
  try {
    const std::int64_t size = file.Size();
    std::vector<std::uint8_t> bytes;
    // Read whole, as the update reads it, for its model byte and its identity; a file far larger
    // than any image is no image, and only its size is told.
    if (size <= ImageFile::kLargestHashed) {
      // Done only under the size limit, so a huge file costs no memory. Past it, bytes stays empty
      // and sha256 unset, and the inspection has the size alone to go by.
      bytes.resize(static_cast<std::size_t>(size));
      file.ReadFromStart(bytes);
      sha256 = Sha256Hex(bytes);
    }
    inspection = InspectImage(size, bytes);
  } catch (const std::system_error& error) {
    return Finish(arguments, EndingOfOutcome(CommandOutcome::SystemError), {}, {},
                  ReportedError{StandardErrorText(SystemErrorText(error.code())), {}});
  }

  const std::string report = InspectionReport(arguments.Image, inspection, sha256);
  const nlohmann::json fields = InspectionJson(arguments.Image, inspection, sha256);
  const std::string details = ImageMisfitDetails(inspection);
  // The last verdict leaves the switch for the return below it, so the function ends in a return
  // whatever the verdict.
  switch (inspection.Verdict()) {
    case ImageVerdict::Fits:
      return Finish(arguments, {kReportSuccessStatus, ReportSuccessName(ReportSuccess::ImageFits)},
                    report, fields, std::nullopt);
    case ImageVerdict::WrongSize:
      return Finish(arguments, EndingOfOutcome(CommandOutcome::WrongFileSize), report, fields,
                    ReportedError{std::string(Tr(kWrongSizeError)), details});
    case ImageVerdict::WrongModelByte:
      break;
  }
  return Finish(arguments, EndingOfOutcome(CommandOutcome::WrongModelByte), report, fields,
                ReportedError{std::string(Tr(kWrongModelError)), details});
}

}  // namespace qnf::cli
