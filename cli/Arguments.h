#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Translation.h"
#include "protocol/Commands.h"

namespace qnf::cli {

// Help and ProgramVersion answer --help and --version; the others are the commands, one row each
// in the table of commands, whose check counts up to Replay, the last. Version asks the
// controller; ProgramVersion is this program's own.
enum class Action {
  Help,
  ProgramVersion,
  Version,
  Update,
  Check,
  Inspect,
  Models,
  History,
  Replay
};

// What the person asked for on the command line.
struct Arguments {
  Action Command = Action::Help;
  std::string Image;    // update, check and inspect
  std::string Address;  // the first --address, the only one for a single controller
  // The second --address and those after it, in their order: several controllers, each updated
  // (or asked) by an engine of its own, at most Jobs of them at once (0: all of them).
  std::vector<std::string> MoreAddresses;
  std::size_t Jobs = 0;
  bool Dongle = false;
  std::string EntryGuard{kEntryGuard};
  std::string TraceFile;  // empty: no trace
  bool Json = false;      // one JSON object on standard output in place of the texts
  // update: after programming, watch the controller through its power cycle for ConfirmWait.
  bool Confirm = false;
  std::chrono::seconds ConfirmWait{std::chrono::duration_cast<std::chrono::seconds>(kConfirmWait)};
  // update --confirm: the image carries the version the controller runs now, so the same version
  // after the power cycle confirms it.
  bool ExpectSameVersion = false;
  std::string Label;      // update: what its record in the history is labelled; empty: nothing
  std::size_t Last = 0;   // history: only the last this many records; 0: all of them
  bool Csv = false;       // history: CSV in place of the table
  std::string Trace;      // replay: the trace replayed
  std::string Simulator;  // replay: the simulator program; empty: the one beside this program
  // The update or version query runs against a replay of a trace, not a controller: nothing of it
  // goes into the history.
  bool Replayed = false;

  // Every --address, the first first.
  std::vector<std::string> Addresses() const;

  bool operator==(const Arguments&) const = default;
};

// Why a command line cannot run, in one line: in the language in use, or in English under --json.
struct UsageError {
  std::string Message;
  bool Json = false;  // --json was among the words, so the refusal too is JSON

  bool operator==(const UsageError&) const = default;
};

// Reads the words after the program's name. Pure: it opens no file and sends nothing, so a
// refused command line never reaches the controller.
std::variant<Arguments, UsageError> ParseArguments(std::span<const std::string_view> words);

// The language that --language CODE names, looked for before the words are parsed, so that a
// refusal of them is already in it; nothing when there is none or its code names no language of
// ours (the parse refuses that one).
std::optional<Language> AskedLanguage(std::span<const std::string_view> words);

}  // namespace qnf::cli
