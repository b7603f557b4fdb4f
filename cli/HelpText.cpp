#include "cli/HelpText.h"

#include <cstdio>
#include <string_view>

#include "cli/ExitStatus.h"
#include "cli/ReportStatus.h"
#include "protocol/Commands.h"
#include "transport/ComPort.h"

namespace qnf::cli {
namespace {

constexpr auto kSynopsis = R"(Usage: wifiupdate-cli version --address A [options]
       wifiupdate-cli update IMAGE --address A [options]
       wifiupdate-cli check IMAGE --address A [options]
       wifiupdate-cli inspect IMAGE [--json]
       wifiupdate-cli models [--json]
       wifiupdate-cli --help | --version
)";

constexpr auto kDescription = R"(
Updates the firmware of a motor controller over UDP (port %u), directly or
through a Veldris Wi-Fi dongle, or shows its firmware version. Before an
update, check, inspect and models tell what it would do, and change nothing.

Commands:
  version               detect the controller and show its firmware version
  update IMAGE          check the firmware image IMAGE (*.QNF) against the
                        controller and program it into every MCU
  check IMAGE           detect the controller and make every check of an
                        update, then stop before any boot loader is entered:
                        the controller's model, the blocks and the time the
                        update takes
  inspect IMAGE         which models IMAGE fits, what would be programmed and
                        how long it takes; talks to no controller
  models                every model this tool updates and every code it
                        refuses; talks to no controller

Options:
  --address A           the controller's IP address or host name (required)
  --dongle              the controller is reached through a Veldris Wi-Fi dongle
  --entry-guard GGGG    the four printable ASCII characters that the boot
                        loaders expect behind ":Q" and the MCU digit
                        (default %s)
  --trace FILE          write every datagram sent and received, every pause
                        and every read time-out to FILE, each with the
                        milliseconds since the command's start; a long trace
                        keeps its beginning and its end
  --json                one JSON object on standard output in place of the
                        texts, errors included (version, check, inspect and
                        models); see the manual page for its fields
  -h, --help            show this text
  --version             show this program's version
  --                    the words that follow are not options

Status texts go to standard output, errors to standard error. On a terminal an
update shows a progress bar with the time remaining; otherwise every change of
status is one line. Ctrl-C stops detection and the version query; during flash
programming it is refused, since stopping would leave the controller without
firmware.

Exit statuses:
)";

constexpr std::size_t kWidth = 79;
constexpr std::size_t kMeaningColumn = 30;

// The meaning in words, wrapped under its column.
std::string Wrapped(std::string_view meaning) {
  std::string text;
  std::size_t column = kMeaningColumn;
  while (!meaning.empty()) {
    const std::size_t space = meaning.find(' ');
    const std::string_view word = meaning.substr(0, space);
    if (column > kMeaningColumn && column + 1 + word.size() > kWidth) {
      text += '\n' + std::string(kMeaningColumn, ' ');
      column = kMeaningColumn;
    } else if (column > kMeaningColumn) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    meaning.remove_prefix(space == std::string_view::npos ? meaning.size() : space + 1);
  }
  return text;
}

}  // namespace

std::string ProgramVersionText() {
  return std::string(kProgramName) + " " + QNF_VERSION + "\n";
}

std::string UsageText() {
  return std::string(kSynopsis) + "Try '" + kProgramName +
         " --help' for the options and the exit statuses.\n";
}

std::string HelpText() {
  char description[4096];
  std::snprintf(description, sizeof description, kDescription, unsigned{kControllerPort},
                std::string(kEntryGuard).c_str());
  std::string text = std::string(kSynopsis) + description;
  const auto add = [&text](int status, std::string_view name, std::string_view meaning) {
    char head[64];
    std::snprintf(head, sizeof head, "  %3d  %-22s ", status, std::string(name).c_str());
    text += head + Wrapped(meaning) + '\n';
  };
  bool successesListed = false;
  for (const ExitStatusRow& row : kExitStatuses) {
    if (!successesListed && row.Status != kReportSuccessStatus) {
      for (const ReportSuccessRow& success : kReportSuccesses) {
        add(kReportSuccessStatus, success.Name, success.Meaning);
      }
      successesListed = true;
    }
    add(row.Status, row.Name, row.Meaning);
  }
  return text;
}

}  // namespace qnf::cli
