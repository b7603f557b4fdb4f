#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "cli/Arguments.h"
#include "cli/EngineCommands.h"
#include "cli/HistoryCommand.h"
#include "cli/OfflineCommands.h"
#include "cli/ReplayCommand.h"
#include "platform/Translation.h"

namespace qnf::cli {

// One command of the command line: the word that names it, what it takes, what runs it and what
// --help says of it. The parser, the dispatch, the JSON object's "command", the trace's title and
// --help all read it here.
struct CommandRow {
  std::string_view Word;
  Action Command;
  // The refusal of a line that lacks the IMAGE it takes, marked for the catalogs; empty: it takes
  // none.
  std::string_view ImageUse;
  // Needs --address and takes the controller's options. Its trace is titled with its word, its
  // IMAGE, the address and --dongle, as the person typed them.
  bool TalksToController;
  bool TakesJson;
  // Writes what the command has to say and returns the exit status.
  int (*Run)(const Arguments& arguments);
  // Its line under "Commands:" in --help, wrapped there; marked for the catalogs.
  std::string_view Help;
  // What the synopsis gives after its word, when not what TalksToController and TakesJson say;
  // marked for the catalogs where it holds words.
  std::string_view Synopsis = {};
  // The refusal of a line that lacks the TRACE it takes, marked; empty: it takes none.
  std::string_view TraceUse = {};
};

// The commands, in the order --help lists them.
// clang-format off
//   word       action           IMAGE missing
//   controller  --json  run          help[, synopsis[, TRACE missing]]
inline constexpr std::array<CommandRow, 7> kCommands{{
    {"version", Action::Version, {},
     true,       true,   RunVersion,
     N_("detect the controller and show its firmware version")},
    {"update",  Action::Update,  N_("update needs the IMAGE to program"),
     true,       true,   RunUpdate,
     N_("check the firmware image IMAGE (*.QNF) against the controller and program it into every "
        "MCU")},
    {"check",   Action::Check,   N_("check needs the IMAGE to check"),
     true,       true,   RunCheck,
     N_("detect the controller and make every check of an update, then stop before any boot "
        "loader is entered: the controller's model, the blocks and the time the update takes")},
    {"inspect", Action::Inspect, N_("inspect needs the IMAGE to inspect"),
     false,      true,   RunInspect,
     N_("which models IMAGE fits, what would be programmed and how long it takes; talks to no "
        "controller")},
    {"models",  Action::Models,  {},
     false,      true,   RunModels,
     N_("every model this tool updates and every code it refuses; talks to no controller")},
    {"history", Action::History, {},
     false,      true,   RunHistory,
     N_("the updates this computer ran that reached a controller, oldest first: when, the label, "
        "the controller, the image, the versions before and after, how each ended; talks to no "
        "controller"),
     "[--last N] [--json | --csv]"},
    {"replay",  Action::Replay,  {},
     false,      false,  RunReplay,
     N_("run the update or version query that the trace TRACE recorded against a simulated "
        "controller replaying it on loopback, and say whether this tool behaved as recorded: the "
        "same datagrams, the same outcome, the same texts; talks to no controller"),
     N_("[--image IMAGE] [options]"), N_("replay needs the TRACE to replay")},
}};
// clang-format on

// The row of a command word; none for a word that names no command.
constexpr const CommandRow* FindCommand(std::string_view word) {
  for (const CommandRow& row : kCommands) {
    if (row.Word == word) return &row;
  }
  return nullptr;
}

// The row of a command; none for Help and ProgramVersion.
constexpr const CommandRow* CommandOf(Action action) {
  for (const CommandRow& row : kCommands) {
    if (row.Command == action) return &row;
  }
  return nullptr;
}

// --help and --version are no rows: they are answered whatever else the line holds.
static_assert(
    [] {
      for (int value = 0; value <= static_cast<int>(Action::Replay); ++value) {
        const auto action = static_cast<Action>(value);
        const bool command = action != Action::Help && action != Action::ProgramVersion;
        if (std::ranges::count(kCommands, action, &CommandRow::Command) != (command ? 1 : 0)) {
          return false;
        }
      }
      return true;
    }(),
    "one row per command");
static_assert(
    [] {
      for (std::size_t i = 0; i < kCommands.size(); ++i) {
        // A word that began with '-' would be read as an option.
        if (kCommands[i].Word.empty() || kCommands[i].Word.front() == '-') return false;
        // One operand at most: an IMAGE or a TRACE.
        if (!kCommands[i].ImageUse.empty() && !kCommands[i].TraceUse.empty()) return false;
        for (std::size_t j = i + 1; j < kCommands.size(); ++j) {
          if (kCommands[i].Word == kCommands[j].Word) return false;
        }
      }
      return true;
    }(),
    "a word of its own for every command, and one operand at most");

// Words as a sentence of the current language lists them: "a, b or c" and "a, b and c".
std::string OneOf(std::span<const std::string_view> words);
std::string AllOf(std::span<const std::string_view> words);

// Every command's word in the table's order, for the refusals: "version, update, ... or replay".
std::string CommandWords();
// The words of the commands that take --json: "version, check, inspect, models and history".
std::string JsonCommandWords();

}  // namespace qnf::cli
