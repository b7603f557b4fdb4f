#include "cli/HelpText.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/ReportStatus.h"
#include "cli/TextColumns.h"
#include "platform/Translation.h"
#include "protocol/Commands.h"
#include "transport/ComPort.h"

namespace qnf::cli {
namespace {

// How the synopsis ends a command's line: with the options it takes. Its last line is the
// options that are answered alone.
constexpr auto kControllerSynopsis = N_("--address A [options]");
constexpr auto kJsonSynopsis = "[--json]";
constexpr auto kAnswersSynopsis = "--help | --version";

constexpr auto kDescription =
    N_("Updates the firmware of a motor controller over UDP (port {1}), directly or\n"
       "through a Veldris Wi-Fi dongle, or shows its firmware version. Before an\n"
       "update, check, inspect and models tell what it would do, and change nothing.\n"
       "Every update that reaches a controller is recorded; history lists them. replay\n"
       "runs a trace's command again against a simulated controller and says whether it\n"
       "went as recorded.");

constexpr auto kClosing =
    N_("Status texts go to standard output, errors to standard error. On a terminal an\n"
       "update shows a progress bar with the time remaining; otherwise every change of\n"
       "status is one line. Ctrl-C stops detection and the version query; during flash\n"
       "programming it is refused, since stopping would leave the controller without\n"
       "firmware. With several --address, --json writes one line per controller (JSON\n"
       "Lines), each the object for one with its \"address\".");

std::string EntryGuardDefault() {
  return std::string(kEntryGuard);
}
std::string ConfirmWaitDefault() {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kConfirmWait).count());
}
std::string LanguageCodes() {
  std::vector<std::string_view> codes;
  for (const LanguageInfo& info : kLanguages) codes.push_back(info.Code);
  return OneOf(codes);
}

// The options in the order --help lists them: what is typed, its meaning (its line breaks those
// of the English text; a translation without any is wrapped here) and what fills its {1}.
struct OptionRow {
  std::string_view Head;
  std::string_view Meaning;
  std::string (*Placeholder)() = nullptr;
};

// clang-format off
constexpr OptionRow kOptions[] = {
    {"--address A",
     N_("the controller's IP address or host name (required);\n"
        "replay: the loopback address its simulated controller\n"
        "listens on (default 127.0.0.1); version, update and\n"
        "check take it again for each further controller, and\n"
        "update them all at once, one line per controller and\n"
        "change led by its address, then a table (exit status\n"
        "16 when one did not succeed)")},
    {"--jobs N",
     N_("with several --address: at most N controllers at once\n"
        "(1 to the number of addresses; default all of them)")},
    {"--dongle",
     N_("the controller is reached through a Veldris Wi-Fi dongle")},
    {"--entry-guard GGGG",
     N_("the four printable ASCII characters that the boot\n"
        "loaders expect behind \":Q\" and the MCU digit\n"
        "(default {1})"),
     EntryGuardDefault},
    {"--confirm",
     N_("update: once programmed, watch the controller through\n"
        "its power cycle and say which version it runs after\n"
        "it (exit status 13 when it does not come back)")},
    {"--confirm-wait S",
     N_("how long --confirm waits for the power cycle, in\n"
        "seconds (default {1})"),
     ConfirmWaitDefault},
    {"--expect-same-version",
     N_("with --confirm: the image carries the version the\n"
        "controller runs now, so the same version after the\n"
        "power cycle confirms it (otherwise exit status 15)")},
    {"--trace FILE",
     N_("write every datagram sent and received, every pause\n"
        "and every read time-out to FILE, each with the\n"
        "milliseconds since the command's start; a long trace\n"
        "keeps its beginning and its end; with several\n"
        "--address FILE is a folder (made when missing) with\n"
        "one trace per controller, named ADDRESS.log")},
    {"--label TEXT",
     N_("update: the label of its record in the history, such\n"
        "as the vehicle's name")},
    {"--last N",
     N_("history: only the last N records")},
    {"--csv",
     N_("history: CSV (RFC 4180) with every field, in place of\n"
        "the table")},
    {"--image IMAGE",
     N_("replay: the image the recorded update programmed\n"
        "(needed for an update's trace)")},
    {"--simulator FILE",
     N_("replay: the controller-sim program that replays the\n"
        "trace (default: the one beside this program, else\n"
        "the first on the PATH)")},
    {"--json",
     N_("one JSON object on standard output in place of the texts, errors included ({1}); see "
        "the manual page for its fields"),
     JsonCommandWords},
    {"--language CODE",
     N_("the language of the texts: {1} (default: the system's); JSON and traces stay English"),
     LanguageCodes},
    {"-h, --help",
     N_("show this text")},
    {"--version",
     N_("show this program's version")},
    {"--",
     N_("the words that follow are not options")},
};
// clang-format on

// A line that fits a terminal of 80 columns is shown whole; a longer one is wrapped, its lines
// leaving the last column free.
constexpr std::size_t kTerminalColumns = 80;
constexpr std::size_t kWidth = kTerminalColumns - 1;
// Where the meanings of the commands and options start, and those of the exit statuses.
constexpr std::size_t kItemColumn = 24;
constexpr std::size_t kStatusColumn = 30;

// Punctuation that never starts a line, and that never ends one.
constexpr std::u32string_view kNoLineStart =
    U"\uFF0C\u3002\uFF1A\uFF1B\uFF01\uFF1F\uFF09\u3001"
    U"\u300D\u300F\u300B\u201D\u2019)";
constexpr std::u32string_view kNoLineEnd = U"\uFF08\u300C\u300E\u300A\u201C\u2018(";

// What a line is never broken within: a word, or in a run without spaces (Chinese), one wide
// character with the punctuation that clings to it. A line breaks before any piece but the first.
struct Piece {
  std::string Text;
  std::size_t Columns = 0;
  bool AfterSpace = false;
};

std::vector<Piece> Pieces(std::string_view line) {
  std::vector<Piece> pieces;
  bool afterSpace = false;
  bool breakable = true;  // before the next character, within a word
  bool lastWide = false;
  bool wordStart = true;
  while (!line.empty()) {
    if (line.front() == ' ') {
      // An empty word keeps its space, as the English texts' lines have it.
      if (wordStart && afterSpace) pieces.push_back({"", 0, true});
      afterSpace = true;
      wordStart = true;
      line.remove_prefix(1);
      continue;
    }
    const auto [point, length] = FirstCharacter(line);
    const bool wide = ColumnsOf(point) == 2;
    const bool opens = wordStart || ((wide || lastWide) && breakable &&
                                     kNoLineStart.find(point) == std::u32string_view::npos);
    if (opens) pieces.push_back({"", 0, wordStart && afterSpace});
    pieces.back().Text += line.substr(0, length);
    pieces.back().Columns += ColumnsOf(point);
    breakable = kNoLineEnd.find(point) == std::u32string_view::npos;
    lastWide = wide;
    wordStart = false;
    afterSpace = false;
    line.remove_prefix(length);
  }
  return pieces;
}

// The meaning in words, wrapped under its column; a line break in it starts a line there too.
std::string Wrapped(std::string_view meaning, std::size_t meaningColumn) {
  std::string text;
  bool firstLine = true;
  while (firstLine || !meaning.empty()) {
    const std::size_t end = meaning.find('\n');
    const std::string_view line = meaning.substr(0, end);
    meaning.remove_prefix(end == std::string_view::npos ? meaning.size() : end + 1);
    if (!firstLine) text += '\n' + std::string(meaningColumn, ' ');
    firstLine = false;
    if (meaningColumn + DisplayWidth(line) <= kTerminalColumns) {
      text += line;
      continue;
    }
    std::size_t column = meaningColumn;
    for (const Piece& piece : Pieces(line)) {
      const std::size_t space = piece.AfterSpace ? 1 : 0;
      if (column > meaningColumn && column + space + piece.Columns > kWidth) {
        text += '\n' + std::string(meaningColumn, ' ');
        column = meaningColumn;
      } else if (column > meaningColumn && space) {
        text += ' ';
        ++column;
      }
      text += piece.Text;
      column += piece.Columns;
    }
  }
  return text;
}

// A command's word and its operand, as the synopsis and the list of commands show them.
std::string CommandHead(const CommandRow& command) {
  return std::string(command.Word) + (command.ImageUse.empty() ? "" : " IMAGE") +
         (command.TraceUse.empty() ? "" : " TRACE");
}

std::string Synopsis() {
  // TRANSLATORS: the synopsis's lead, its lines below it are indented by its width.
  const std::string_view lead = Tr("Usage: ");
  std::string text;
  const auto line = [&](const std::string& usage) {
    text += (text.empty() ? std::string(lead) : std::string(DisplayWidth(lead), ' ')) + kProgramName +
            " " + usage + "\n";
  };
  for (const CommandRow& command : kCommands) {
    std::string_view options = command.Synopsis;
    if (options.empty() && command.TalksToController) options = kControllerSynopsis;
    if (options.empty() && command.TakesJson) options = kJsonSynopsis;
    line(CommandHead(command) + " " + std::string(Tr(options)));
  }
  line(kAnswersSynopsis);
  return text;
}

// A command or an option with its meaning wrapped under the meanings' column.
std::string Item(std::string_view head, std::string_view meaning) {
  char start[64];
  std::snprintf(start, sizeof start, "  %-*s ", static_cast<int>(kItemColumn - 3),
                std::string(head).c_str());
  return start + Wrapped(meaning, kItemColumn) + '\n';
}

}  // namespace

std::string ProgramVersionText() {
  return std::string(kProgramName) + " " + QNF_VERSION + "\n";
}

std::string UsageText() {
  return Synopsis() +
         Tr("Try '{1}' for the options and the exit statuses.",
            std::string(kProgramName) + " --help") +
         "\n";
}

std::string HelpText() {
  std::string text = Synopsis() + "\n" + Wrapped(Tr(kDescription, kControllerPort), 0) + "\n\n" +
                     std::string(Tr("Commands:")) + "\n";
  for (const CommandRow& command : kCommands) {
    text += Item(CommandHead(command), Tr(command.Help));
  }
  text += "\n" + std::string(Tr("Options:")) + "\n";
  for (const OptionRow& option : kOptions) {
    const std::string_view meaning = Tr(option.Meaning);
    text += Item(option.Head, option.Placeholder ? Filled(meaning, {option.Placeholder()})
                                                 : std::string(meaning));
  }
  text += "\n" + Wrapped(Tr(kClosing), 0) + "\n\n" + std::string(Tr("Exit statuses:")) + "\n";
  const auto add = [&text](int status, std::string_view name, std::string_view meaning) {
    char head[64];
    std::snprintf(head, sizeof head, "  %3d  %-22s ", status, std::string(name).c_str());
    text += head + Wrapped(Tr(meaning), kStatusColumn) + '\n';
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
