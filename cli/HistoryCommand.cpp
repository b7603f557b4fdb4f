/*
 * Reads the update history and prints it as one JSON object, as CSV or as a table. A failed read
 * ends the command at once with the system-error status; a history that is missing or empty still
 * counts as success. With JSON chosen, errors and warnings travel inside the object on standard
 * output. In the other forms they go to standard error, so they stay out of a redirected CSV or
 * table.
 */
#include "cli/HistoryCommand.h"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Commands.h"
#include "cli/ConsoleFrontEnd.h"
#include "cli/ExitStatus.h"
#include "cli/HistoryReports.h"
#include "cli/JsonReports.h"
#include "cli/ReportStatus.h"
#include "cli/Terminal.h"
#include "platform/SystemErrorText.h"
#include "platform/Translation.h"
#include "protocol/CommandOutcome.h"
#include "protocol/FailureDetails.h"
#include "update/UpdateHistory.h"

namespace qnf::cli {
namespace {

// RFC 4180 ends its rows with CR LF; on Windows the C library's text mode makes one of '\n'.
#ifdef _WIN32
constexpr std::string_view kCsvLineEnd = "\n";
#else
// No translation is relied on here, so the CR has to be in the text itself.
constexpr std::string_view kCsvLineEnd = "\r\n";
#endif

// The path in UTF-8, whatever the system's own encoding. In C++20 u8string() yields char8_t, which
// std::string does not take directly, so the bytes are copied over.
std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace

int RunHistory(const Arguments& arguments) {
  const std::filesystem::path file = UpdateHistoryFile();
  const std::string_view word = CommandOf(arguments.Command)->Word;
  HistoryReading reading;
  try {
    reading = ReadUpdateHistory(file, arguments.Last);
  } catch (const std::system_error& error) {
    const CommandEnding ending = EndingOfOutcome(CommandOutcome::SystemError);
    const ReportedError failure{
        StandardErrorText(SystemErrorText(error.code())),
        Tr("The update history {1} cannot be read.", Quoted(PathText(file)))};
    if (arguments.Json) {
      WriteText(stdout, JsonLine(JsonEnvelope(word, ending.Status, ending.Name, {failure}, {})));
    } else {
      WriteText(stderr, ErrorLines(failure.Text, failure.Details));
    }
    return ending.Status;
  }

  const std::vector<UpdateRecord>& records = reading.Records;
  const CommandEnding ending{kReportSuccessStatus, ReportSuccessName(ReportSuccess::HistoryListed)};
  if (arguments.Json) {
    nlohmann::json object = JsonEnvelope(word, ending.Status, ending.Name, {}, {});
    object["file"] = PathText(file);
    // Set before the loop, so that a history without records gives [] and not a missing key.
    object["records"] = nlohmann::json::array();
    for (const UpdateRecord& record : records) object["records"].push_back(RecordJson(record));
    object["warnings"] = reading.Warnings;
    WriteText(stdout, JsonLine(object));
    return ending.Status;
  }
  for (const std::string& warning : reading.Warnings) {
    WriteText(stderr, Tr("Warning: {1}", warning) + "\n");
  }
  // Tested before Found: with no history file, CSV output is still its head row alone, which a
  // script can parse, and not a sentence.
  if (arguments.Csv) {
    WriteText(stdout, HistoryCsv(records, kCsvLineEnd));
  } else if (!reading.Found) {
    WriteText(
        stdout,
        Tr("No update has been recorded yet: there is no {1}.", Quoted(PathText(file))) + "\n");
  } else if (records.empty()) {
    WriteText(stdout, Tr("No update is recorded in {1}.", Quoted(PathText(file))) + "\n");
  } else {
    // Named last, below the rows, where a person looks for it; on Windows it sits in a folder
    // that Explorer hides.
    WriteText(stdout, HistoryTable(records) + Tr("History file: {1}", PathText(file)) + "\n");
  }
  return ending.Status;
}

}  // namespace qnf::cli
