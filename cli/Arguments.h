#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/Commands.h"

namespace qnf::cli {

enum class Action { Help, Version, Update };

// What the person asked for on the command line.
struct Arguments {
  Action Command = Action::Help;
  std::string Image;  // update only
  std::string Address;
  bool Dongle = false;
  std::string EntryGuard{kEntryGuard};
  std::string TraceFile;  // empty: no trace

  bool operator==(const Arguments&) const = default;
};

// Why a command line cannot run, in one line.
struct UsageError {
  std::string Message;

  bool operator==(const UsageError&) const = default;
};

// Reads the words after the program's name. Pure: it opens no file and sends nothing, so a
// refused command line never reaches the controller.
std::variant<Arguments, UsageError> ParseArguments(std::span<const std::string_view> words);

}  // namespace qnf::cli
