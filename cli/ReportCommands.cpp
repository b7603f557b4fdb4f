/*
 * Runs models and inspect through to their exit status, and builds the JSON objects for version,
 * check and a refused command line. Models and inspect gather a report, JSON fields and at most
 * one error, and Finish picks the form of output. For version and check the engine has already
 * run: the functions here read its state and the texts and errors the front end collected. An
 * ending pairs an exit status with its name, so both come from the same outcome.
 */
#include "cli/ReportCommands.h"

#include <cstdio>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "cli/ConsoleFrontEnd.h"
#include "cli/ExitStatus.h"
#include "cli/JsonReports.h"
#include "cli/ReportStatus.h"
#include "cli/Terminal.h"
#include "protocol/CommandOutcome.h"
#include "protocol/FailureDetails.h"
#include "platform/SystemErrorText.h"
#include "update/ImageFile.h"
#include "update/ImageFit.h"
#include "update/ModelListing.h"
#include "update/UpdateFailureDetails.h"

namespace qnf::cli {
namespace {

std::string_view CommandWord(Action action) {
  switch (action) {
    case Action::Version:
      return "version";
    case Action::Update:
      return "update";
    case Action::Check:
      return "check";
    case Action::Inspect:
      return "inspect";
    case Action::Models:
      return "models";
    case Action::Help:
    case Action::ProgramVersion:
      break;
  }
  return {};
}

// The ending of an engine outcome, failures and the update's own successes alike.
CommandEnding EndingOfOutcome(CommandOutcome outcome) {
  return {ExitStatusOf(outcome), OutcomeName(outcome)};
}

// The end of models and inspect: the report on standard output, the error on standard error, or
// everything in one JSON object. They talk to no controller, so they keep no trace.
int Finish(const Arguments& arguments, CommandEnding ending, const std::string& report,
           const nlohmann::json& fields, const std::optional<ReportedError>& error) {
  // With --json the error goes inside the object on standard output and nothing is written to
  // standard error, so a script has a single stream to parse.
  if (arguments.Json) {
    const std::vector<ReportedError> errors =
        error ? std::vector<ReportedError>{*error} : std::vector<ReportedError>{};
    nlohmann::json object =
        JsonEnvelope(CommandWord(arguments.Command), ending.Status, ending.Name, errors, {});
    // A file that could not be opened or read passes {} here, which is a null json value. update()
    // throws on an argument that is not an object, so null is skipped and the envelope stays as it
    // is.
    if (fields.is_object()) object.update(fields);
    WriteText(stdout, JsonLine(object));
    return ending.Status;
  }
  if (!report.empty()) WriteText(stdout, report);
  if (error) WriteText(stderr, ErrorLines(error->Text, error->Details));
  return ending.Status;
}

}  // namespace

int RunModels(const Arguments& arguments) {
  const ModelListing listing = ListModels();
  return Finish(arguments, {kReportSuccessStatus, ReportSuccessName(ReportSuccess::ModelsListed)},
                ModelsReport(listing), ModelsJson(listing), std::nullopt);
}

int RunInspect(const Arguments& arguments) {
  ImageFile file;
  if (!file.Open(arguments.Image)) {
    return Finish(arguments, EndingOfOutcome(CommandOutcome::FileOpenError), {}, {},
                  ReportedError{std::string(kFileOpenError),
                                FileOpenDetails(arguments.Image, file.OpenFailure())});
  }
  ImageInspection inspection;
  try {
    const std::int64_t size = file.Size();
    std::vector<std::uint8_t> bytes;
    // Only an image of some model's size is read, and then whole, as the update reads it.
    if (SomeModelTakesSize(size)) {
      bytes.resize(static_cast<std::size_t>(size));
      file.ReadFromStart(bytes);
    }
    // For a size no model takes, bytes is still empty here and the size alone is judged. Testing
    // the size before the resize also keeps a huge file from being loaded into memory.
    inspection = InspectImage(size, bytes);
  } catch (const std::system_error& error) {
    return Finish(arguments, EndingOfOutcome(CommandOutcome::SystemError), {}, {},
                  ReportedError{StandardErrorText(SystemErrorText(error.code())), {}});
  }

  const std::string report = InspectionReport(arguments.Image, inspection);
  const nlohmann::json fields = InspectionJson(arguments.Image, inspection);
  const std::string details = ImageMisfitDetails(inspection);
  switch (inspection.Verdict()) {
    case ImageVerdict::Fits:
      return Finish(arguments, {kReportSuccessStatus, ReportSuccessName(ReportSuccess::ImageFits)},
                    report, fields, std::nullopt);
    case ImageVerdict::WrongSize:
      // A misfit still hands over the report and the fields, so the user sees what was found as
      // well as the error; a file that could not be read has neither.
      return Finish(arguments, EndingOfOutcome(CommandOutcome::WrongFileSize), report, fields,
                    ReportedError{std::string(kWrongSizeError), details});
    case ImageVerdict::WrongModelByte:
      break;
  }
  return Finish(arguments, EndingOfOutcome(CommandOutcome::WrongModelByte), report, fields,
                ReportedError{std::string(kWrongModelError), details});
}

CommandEnding EndingOf(const TUpdateEngine& engine, bool ready) {
  // A passed check decides the ending by itself; engine.Outcome is not looked at then.
  if (ready) return {kReportSuccessStatus, ReportSuccessName(ReportSuccess::ReadyToUpdate)};
  return EndingOfOutcome(engine.Outcome);
}

CheckedController CheckedControllerOf(const TUpdateEngine& engine, bool dongle) {
  CheckedController controller;
  controller.BootLoader = engine.MCInBootloaderStatus;
  controller.RawModel = engine.RawModelID;
  controller.Model = engine.ModelID;
  controller.Profile = engine.Profile();
  // The plan is made from the image's bytes, not from the whole buffer. first() needs FileLength
  // to lie between 0 and the buffer's size, otherwise the behaviour is undefined, so call this
  // once CheckUpdate has passed.
  controller.Plan = PlanProgramming(
      controller.Profile,
      std::span(engine.DataBuffer).first(static_cast<std::size_t>(engine.FileLength)));
  controller.Dongle = dongle;
  return controller;
}

std::string EngineCommandJson(const Arguments& arguments, const TUpdateEngine& engine, bool ready,
                              const TJsonFrontEnd& frontEnd) {
  const CommandEnding ending = EndingOf(engine, ready);
  nlohmann::json object = JsonEnvelope(CommandWord(arguments.Command), ending.Status, ending.Name,
                                       frontEnd.Errors(), arguments.TraceFile);
  object["texts"] = frontEnd.Texts();
  if (arguments.Command == Action::Version) {
    const bool shown = engine.Outcome == CommandOutcome::VersionShown;
    // null says that no version was shown and the state is not given, which a script can tell from
    // false, a controller running its application.
    object["boot_loader"] = shown ? nlohmann::json(engine.MCInBootloaderStatus) : nullptr;
    // In its boot loader a controller has no version to give; the text says it is ready instead.
    object["version"] = shown && !engine.MCInBootloaderStatus && !frontEnd.Texts().empty()
                            ? nlohmann::json(frontEnd.Texts().back())
                            : nullptr;
  } else if (ready) {
    // A check that failed adds no controller fields: the engine's values are read for this object
    // once every check has passed.
    object.update(CheckedControllerJson(CheckedControllerOf(engine, arguments.Dongle)));
  }
  return JsonLine(object);
}

std::string UsageErrorJson(const UsageError& error) {
  nlohmann::json object = JsonEnvelope({}, kBadUsageStatus, OutcomeName(CommandOutcome::None),
                                       {{error.Message, {}}}, {});
  // No command was accepted, so the key is null rather than the empty word given to the envelope.
  object["command"] = nullptr;
  return JsonLine(object);
}

}  // namespace qnf::cli
