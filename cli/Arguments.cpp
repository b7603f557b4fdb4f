#include "cli/Arguments.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/Commands.h"
#include "transport/ComPort.h"

namespace qnf::cli {
namespace {

constexpr std::string_view kEndOfOptions = "--";

// The longest watching of a power cycle that --confirm-wait takes: an hour.
constexpr long kMaxConfirmWaitSeconds = 3600;

// The options that only make sense with a controller to talk to.
constexpr std::string_view kControllerOptions[] = {"--address", "--dongle", "--entry-guard",
                                                   "--trace", "--jobs"};

// The options that only one command takes.
struct OwnOption {
  std::string_view Name;
  Action Command;
};
constexpr OwnOption kOwnOptions[] = {{"--label", Action::Update},
                                     {"--last", Action::History},
                                     {"--csv", Action::History},
                                     {"--image", Action::Replay},
                                     {"--simulator", Action::Replay}};

// The controller's options that a command talking to no controller of the person's takes all the
// same: replay's, for the simulated controller it starts and the trace of its own run.
constexpr OwnOption kControllerOptionsTaken[] = {{"--address", Action::Replay},
                                                 {"--trace", Action::Replay}};

// More records than any history holds; a larger --last is refused rather than misread.
constexpr std::size_t kMostRecords = 1'000'000'000;

// A count of records: decimal digits only, at least 1.
std::optional<std::size_t> RecordCount(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::size_t count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  if (count == 0 || count > kMostRecords) return std::nullopt;
  return count;
}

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

// Decimal digits only, no sign and no spaces; nothing for anything else or a number too long.
std::optional<long> WholeSeconds(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool IsOption(std::string_view word) {
  return word.size() > 1 && word.front() == '-';
}

// The further addresses, trimmed as the first, each controller named once, and --jobs against
// how many there are. One address takes --jobs 1, which changes nothing, so that a script that
// builds its line from a list of one still runs.
std::optional<UsageError> ReadControllers(Arguments& arguments, std::string_view jobs) {
  std::vector<std::string_view> named{arguments.Address};
  for (std::string& address : arguments.MoreAddresses) {
    address = std::string(TrimmedAddress(address));
    if (address.empty()) return UsageError{"--address needs a value"};
    if (std::ranges::find(named, address) != named.end()) {
      return UsageError{"--address " + Shown(address) + " is given twice"};
    }
    named.push_back(address);
  }
  if (!jobs.empty()) {
    const std::optional<std::size_t> count = RecordCount(jobs);
    if (!count || *count > named.size()) {
      return UsageError{"--jobs " + Shown(jobs) + " is not a whole number from 1 to " +
                        std::to_string(named.size()) + ", the number of addresses"};
    }
    arguments.Jobs = *count;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> Arguments::Addresses() const {
  std::vector<std::string> addresses{Address};
  addresses.insert(addresses.end(), MoreAddresses.begin(), MoreAddresses.end());
  return addresses;
}

std::variant<Arguments, UsageError> ParseArguments(std::span<const std::string_view> words) {
  // A request for help or for the version is answered whatever else the line holds.
  bool json = false;
  std::optional<Action> answered;
  for (const std::string_view word : words) {
    if (word == kEndOfOptions) break;
    if (word == "--help" || word == "-h") return Arguments{};
    if (word == "--version") answered = Action::ProgramVersion;
    json = json || SplitOption(word).Name == "--json";
  }
  if (answered) {
    Arguments arguments;
    arguments.Command = *answered;
    return arguments;
  }
  const auto refuse = [json](std::string message) { return UsageError{std::move(message), json}; };

  Arguments arguments;
  std::string last;
  std::string jobs;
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
    // --address repeats, once for each controller.
    const bool repeats = option.Name == "--address";
    if (!repeats && std::ranges::find(seen, option.Name) != seen.end()) {
      return refuse(std::string(option.Name) + " is given twice");
    }
    const auto value = [&]() -> std::optional<std::string_view> {
      if (option.Value) return option.Value;
      if (i + 1 < words.size()) return words[++i];
      return std::nullopt;
    };
    std::string* target = nullptr;
    std::string confirmWait;
    if (option.Name == "--confirm-wait") {
      target = &confirmWait;
    } else if (option.Name == "--address" && std::ranges::find(seen, option.Name) == seen.end()) {
      target = &arguments.Address;
    } else if (option.Name == "--address") {
      target = &arguments.MoreAddresses.emplace_back();
    } else if (option.Name == "--jobs") {
      target = &jobs;
    } else if (option.Name == "--entry-guard") {
      target = &arguments.EntryGuard;
    } else if (option.Name == "--trace") {
      target = &arguments.TraceFile;
    } else if (option.Name == "--label") {
      target = &arguments.Label;
    } else if (option.Name == "--image") {
      target = &arguments.Image;
    } else if (option.Name == "--simulator") {
      target = &arguments.Simulator;
    } else if (option.Name == "--last") {
      target = &last;
    } else if (option.Name == "--dongle" || option.Name == "--json" || option.Name == "--csv" ||
               option.Name == "--confirm" || option.Name == "--expect-same-version") {
      if (option.Value) return refuse(std::string(option.Name) + " takes no value");
      (option.Name == "--dongle"    ? arguments.Dongle
       : option.Name == "--json"    ? arguments.Json
       : option.Name == "--csv"     ? arguments.Csv
       : option.Name == "--confirm" ? arguments.Confirm
                                    : arguments.ExpectSameVersion) = true;
    } else {
      return refuse("unknown option " + Shown(option.Name));
    }
    if (target) {
      const std::optional<std::string_view> given = value();
      if (!given || given->empty()) return refuse(std::string(option.Name) + " needs a value");
      target->assign(*given);
    }
    if (target == &confirmWait) {
      const std::optional<long> seconds = WholeSeconds(confirmWait);
      if (!seconds || *seconds < 1 || *seconds > kMaxConfirmWaitSeconds) {
        return refuse("--confirm-wait " + Shown(confirmWait) +
                      " is not a whole number of seconds "
                      "from 1 to " +
                      std::to_string(kMaxConfirmWaitSeconds));
      }
      arguments.ConfirmWait = std::chrono::seconds(*seconds);
    }
    seen.push_back(option.Name);
  }

  if (operands.empty()) return refuse("no command given: " + CommandWords());
  const std::string_view word = operands.front();
  const CommandRow* const command = FindCommand(word);
  if (!command) return refuse("unknown command " + Shown(word) + ": " + CommandWords());
  arguments.Command = command->Command;
  std::size_t expectedOperands = 1;
  if (!command->ImageUse.empty()) {
    if (operands.size() < 2) {
      return refuse(std::string(word) + " needs the IMAGE to " + std::string(command->ImageUse));
    }
    arguments.Image.assign(operands[1]);
    expectedOperands = 2;
  }
  if (!command->TraceUse.empty()) {
    if (operands.size() < 2) {
      return refuse(std::string(word) + " needs the TRACE to " + std::string(command->TraceUse));
    }
    arguments.Trace.assign(operands[1]);
    expectedOperands = 2;
  }
  if (operands.size() > expectedOperands) {
    return refuse("unexpected " + Shown(operands[expectedOperands]));
  }
  const bool watches = arguments.Command == Action::Update;
  if (!watches && arguments.Confirm) return refuse("--confirm is for update");
  if (std::ranges::find(seen, "--confirm-wait") != seen.end() && !arguments.Confirm) {
    return refuse("--confirm-wait needs --confirm");
  }
  if (arguments.ExpectSameVersion && !arguments.Confirm) {
    return refuse("--expect-same-version needs --confirm");
  }
  if (arguments.Json && !command->TakesJson) {
    return refuse("--json is for " + JsonCommandWords());
  }
  for (const OwnOption& own : kOwnOptions) {
    if (own.Command != command->Command && std::ranges::find(seen, own.Name) != seen.end()) {
      return refuse(std::string(own.Name) + " is for " + std::string(CommandOf(own.Command)->Word));
    }
  }
  if (arguments.Json && arguments.Csv) return refuse("--json and --csv exclude each other");
  if (!last.empty()) {
    const std::optional<std::size_t> count = RecordCount(last);
    if (!count) return refuse("--last " + Shown(last) + " is not a whole number from 1 on");
    arguments.Last = *count;
  }
  if (!command->TalksToController) {
    for (const std::string_view option : kControllerOptions) {
      const bool taken = std::ranges::any_of(kControllerOptionsTaken, [&](const OwnOption& row) {
        return row.Name == option && row.Command == command->Command;
      });
      if (!taken && std::ranges::find(seen, option) != seen.end()) {
        return refuse(std::string(word) + " talks to no controller: " + std::string(option) +
                      " does not apply");
      }
    }
    // Its simulated controller is one, and so is the run it compares with the trace.
    if (!arguments.MoreAddresses.empty()) {
      return refuse(std::string(word) + " takes one --address");
    }
    return arguments;
  }
  // A pasted address may bring spaces or a line break along.
  arguments.Address = std::string(TrimmedAddress(arguments.Address));
  // No default: a script must never reach the address the controllers ship with by accident.
  if (arguments.Address.empty()) return refuse("--address is required");
  if (const std::optional<UsageError> refusal = ReadControllers(arguments, jobs)) {
    return refuse(refusal->Message);
  }
  if (!IsValidEntryGuard(arguments.EntryGuard)) {
    return refuse("--entry-guard " + Shown(arguments.EntryGuard) +
                  " is not exactly four printable ASCII characters");
  }
  return arguments;
}

}  // namespace qnf::cli
