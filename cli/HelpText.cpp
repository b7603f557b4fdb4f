#include "cli/HelpText.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/ReportStatus.h"
#include "protocol/Commands.h"
#include "transport/ComPort.h"

namespace qnf::cli {
namespace {

// How the synopsis ends a command's line: with the options it takes. Its last line is the
// options that are answered alone.
constexpr auto kControllerSynopsis = " --address A [options]";
constexpr auto kJsonSynopsis = " [--json]";
constexpr auto kAnswersSynopsis = "--help | --version";
constexpr std::string_view kUsageLead = "Usage: ";

constexpr auto kDescription = R"(
Updates the firmware of a motor controller over UDP (port %u), directly or
through a Veldris Wi-Fi dongle, or shows its firmware version. Before an
update, check, inspect and models tell what it would do, and change nothing.
Every update that reaches a controller is recorded; history lists them. replay
runs a trace's command again against a simulated controller and says whether it
went as recorded.

Commands:
)";

constexpr auto kOptions = R"(
Options:
  --address A           the controller's IP address or host name (required);
                        replay: the loopback address its simulated controller
                        listens on (default 127.0.0.1); version, update and
                        check take it again for each further controller, and
                        update them all at once, one line per controller and
                        change led by its address, then a table (exit status
                        16 when one did not succeed)
  --jobs N              with several --address: at most N controllers at once
                        (1 to the number of addresses; default all of them)
  --dongle              the controller is reached through a Veldris Wi-Fi dongle
  --entry-guard GGGG    the four printable ASCII characters that the boot
                        loaders expect behind ":Q" and the MCU digit
                        (default %s)
  --confirm             update: once programmed, watch the controller through
                        its power cycle and say which version it runs after
                        it (exit status 13 when it does not come back)
  --confirm-wait S      how long --confirm waits for the power cycle, in
                        seconds (default %d)
  --expect-same-version with --confirm: the image carries the version the
                        controller runs now, so the same version after the
                        power cycle confirms it (otherwise exit status 15)
  --trace FILE          write every datagram sent and received, every pause
                        and every read time-out to FILE, each with the
                        milliseconds since the command's start; a long trace
                        keeps its beginning and its end; with several
                        --address FILE is a folder (made when missing) with
                        one trace per controller, named ADDRESS.log
  --label TEXT          update: the label of its record in the history, such
                        as the vehicle's name
  --last N              history: only the last N records
  --csv                 history: CSV (RFC 4180) with every field, in place of
                        the table
  --image IMAGE         replay: the image the recorded update programmed
                        (needed for an update's trace)
  --simulator FILE      replay: the controller-sim program that replays the
                        trace (default: the one beside this program, else
                        the first on the PATH)
)";

constexpr auto kJsonOption = "--json";
constexpr auto kJsonMeaningBefore =
    "one JSON object on standard output in place of the texts, errors included (";
constexpr auto kJsonMeaningAfter = "); see the manual page for its fields";

constexpr auto kClosing = R"(  -h, --help            show this text
  --version             show this program's version
  --                    the words that follow are not options

Status texts go to standard output, errors to standard error. On a terminal an
update shows a progress bar with the time remaining; otherwise every change of
status is one line. Ctrl-C stops detection and the version query; during flash
programming it is refused, since stopping would leave the controller without
firmware. With several --address, --json writes one line per controller (JSON
Lines), each the object for one with its "address".

Exit statuses:
)";

constexpr std::size_t kWidth = 79;
// Where the meanings of the commands and options start, and those of the exit statuses.
constexpr std::size_t kItemColumn = 24;
constexpr std::size_t kStatusColumn = 30;

// The meaning in words, wrapped under its column.
std::string Wrapped(std::string_view meaning, std::size_t meaningColumn) {
  std::string text;
  std::size_t column = meaningColumn;
  while (!meaning.empty()) {
    const std::size_t space = meaning.find(' ');
    const std::string_view word = meaning.substr(0, space);
    if (column > meaningColumn && column + 1 + word.size() > kWidth) {
      text += '\n' + std::string(meaningColumn, ' ');
      column = meaningColumn;
    } else if (column > meaningColumn) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    meaning.remove_prefix(space == std::string_view::npos ? meaning.size() : space + 1);
  }
  return text;
}

// A command's word and its operand, as the synopsis and the list of commands show them.
std::string CommandHead(const CommandRow& command) {
  return std::string(command.Word) + (command.ImageUse.empty() ? "" : " IMAGE") +
         (command.TraceUse.empty() ? "" : " TRACE");
}

std::string Synopsis() {
  std::string text;
  const auto line = [&text](const std::string& usage) {
    text += (text.empty() ? std::string(kUsageLead) : std::string(kUsageLead.size(), ' ')) +
            kProgramName + " " + usage + "\n";
  };
  for (const CommandRow& command : kCommands) {
    std::string_view options = command.Synopsis;
    if (options.empty() && command.TalksToController) options = kControllerSynopsis;
    if (options.empty() && command.TakesJson) options = kJsonSynopsis;
    line(CommandHead(command) + std::string(options));
  }
  line(kAnswersSynopsis);
  return text;
}

// A command or an option with its meaning wrapped under the meanings' column.
std::string Item(const std::string& head, std::string_view meaning) {
  char start[64];
  std::snprintf(start, sizeof start, "  %-*s ", static_cast<int>(kItemColumn - 3), head.c_str());
  return start + Wrapped(meaning, kItemColumn) + '\n';
}

}  // namespace

std::string ProgramVersionText() {
  return std::string(kProgramName) + " " + QNF_VERSION + "\n";
}

std::string UsageText() {
  return Synopsis() + "Try '" + kProgramName + " --help' for the options and the exit statuses.\n";
}

std::string HelpText() {
  char description[1024];
  std::snprintf(description, sizeof description, kDescription, unsigned{kControllerPort});
  char options[4096];
  std::snprintf(
      options, sizeof options, kOptions, std::string(kEntryGuard).c_str(),
      static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(kConfirmWait).count()));
  std::string text = Synopsis() + description;
  for (const CommandRow& command : kCommands) text += Item(CommandHead(command), command.Help);
  text += options;
  text += Item(kJsonOption, kJsonMeaningBefore + JsonCommandWords() + kJsonMeaningAfter);
  text += kClosing;
  const auto add = [&text](int status, std::string_view name, std::string_view meaning) {
    char head[64];
    std::snprintf(head, sizeof head, "  %3d  %-22s ", status, std::string(name).c_str());
    text += head + Wrapped(meaning, kStatusColumn) + '\n';
  };
  bool successesListed = false;
  bool replayListed = false;
  bool severalListed = false;
  for (const ExitStatusRow& row : kExitStatuses) {
    if (!successesListed && row.Status != kReportSuccessStatus) {
      for (const ReportSuccessRow& success : kReportSuccesses) {
        add(kReportSuccessStatus, success.Name, success.Meaning);
      }
      successesListed = true;
    }
    if (!replayListed && row.Status > kBehavedDifferently.Status) {
      add(kBehavedDifferently.Status, kBehavedDifferently.Name, kBehavedDifferently.Meaning);
      replayListed = true;
    }
    if (!severalListed && row.Status > kSomeFailed.Status) {
      add(kSomeFailed.Status, kSomeFailed.Name, kSomeFailed.Meaning);
      severalListed = true;
    }
    add(row.Status, row.Name, row.Meaning);
  }
  return text;
}

}  // namespace qnf::cli
