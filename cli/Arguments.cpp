#include "cli/Arguments.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace qnf::cli {
namespace {

constexpr std::string_view kVersionCommand = "version";
constexpr std::string_view kUpdateCommand = "update";
constexpr std::string_view kEndOfOptions = "--";

// The text as the person typed it, with what a terminal would not show written as escapes, so
// that a tab in a guard reads as one.
std::string Shown(std::string_view text) {
  std::string shown = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (byte < 0x20 || byte > 0x7E) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
    } else {
      shown += c;
    }
  }
  return shown + "'";
}

struct OptionWord {
  std::string_view Name;
  std::optional<std::string_view> Value;  // written as --name=value
};

OptionWord SplitOption(std::string_view word) {
  const auto equals = word.find('=');
  if (!word.starts_with("--") || equals == std::string_view::npos) return {word, std::nullopt};
  return {word.substr(0, equals), word.substr(equals + 1)};
}

bool IsOption(std::string_view word) {
  return word.size() > 1 && word.front() == '-';
}

}  // namespace

std::variant<Arguments, UsageError> ParseArguments(std::span<const std::string_view> words) {
  // A request for help is answered whatever else the line holds.
  for (const std::string_view word : words) {
    if (word == kEndOfOptions) break;
    if (word == "--help" || word == "-h") return Arguments{};
  }

  Arguments arguments;
  std::vector<std::string_view> operands;
  std::vector<std::string_view> seen;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (optionsEnded || !IsOption(word)) {
      operands.push_back(word);
      continue;
    }
    if (word == kEndOfOptions) {
      optionsEnded = true;
      continue;
    }
    const OptionWord option = SplitOption(word);
    if (std::ranges::find(seen, option.Name) != seen.end()) {
      return UsageError{std::string(option.Name) + " is given twice"};
    }
    const auto value = [&]() -> std::optional<std::string_view> {
      if (option.Value) return option.Value;
      if (i + 1 < words.size()) return words[++i];
      return std::nullopt;
    };
    std::string* target = nullptr;
    if (option.Name == "--address") {
      target = &arguments.Address;
    } else if (option.Name == "--entry-guard") {
      target = &arguments.EntryGuard;
    } else if (option.Name == "--trace") {
      target = &arguments.TraceFile;
    } else if (option.Name == "--dongle") {
      if (option.Value) return UsageError{"--dongle takes no value"};
      arguments.Dongle = true;
    } else {
      return UsageError{"unknown option " + Shown(option.Name)};
    }
    if (target) {
      const std::optional<std::string_view> given = value();
      if (!given || given->empty()) {
        return UsageError{std::string(option.Name) + " needs a value"};
      }
      target->assign(*given);
    }
    seen.push_back(option.Name);
  }

  if (operands.empty()) return UsageError{"no command given: version or update"};
  const std::string_view command = operands.front();
  std::size_t expectedOperands = 1;
  if (command == kVersionCommand) {
    arguments.Command = Action::Version;
  } else if (command == kUpdateCommand) {
    arguments.Command = Action::Update;
    if (operands.size() < 2) return UsageError{"update needs the IMAGE to program"};
    arguments.Image.assign(operands[1]);
    expectedOperands = 2;
  } else {
    return UsageError{"unknown command " + Shown(command) + ": version or update"};
  }
  if (operands.size() > expectedOperands) {
    return UsageError{"unexpected " + Shown(operands[expectedOperands])};
  }
  // No default: a script must never reach the address the controllers ship with by accident.
  if (arguments.Address.empty()) return UsageError{"--address is required"};
  if (!IsValidEntryGuard(arguments.EntryGuard)) {
    return UsageError{"--entry-guard " + Shown(arguments.EntryGuard) +
                      " is not exactly four printable ASCII characters"};
  }
  return arguments;
}

}  // namespace qnf::cli
