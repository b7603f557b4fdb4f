#include "cli/Arguments.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/Commands.h"
#include "platform/Translation.h"
#include "transport/ComPort.h"

namespace qnf::cli {
namespace {

constexpr std::string_view kEndOfOptions = "--";
constexpr std::string_view kLanguageOption = "--language";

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
// that a tab in a guard reads as one. The quotes around it are the sentence's, in its language.
std::string Shown(std::string_view text) {
  std::string shown;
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
  return shown;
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
    if (address.empty()) return UsageError{Tr("{1} needs a value", "--address")};
    if (std::ranges::find(named, address) != named.end()) {
      return UsageError{Tr("--address '{1}' is given twice", Shown(address))};
    }
    named.push_back(address);
  }
  if (!jobs.empty()) {
    const std::optional<std::size_t> count = RecordCount(jobs);
    if (!count || *count > named.size()) {
      return UsageError{
          Tr("--jobs '{1}' is not a whole number from 1 to {2}, the number of addresses",
             Shown(jobs), named.size())};
    }
    arguments.Jobs = *count;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Language> AskedLanguage(std::span<const std::string_view> words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == kEndOfOptions) break;
    const OptionWord option = SplitOption(words[i]);
    if (option.Name != kLanguageOption) continue;
    if (option.Value) return LanguageOfCode(*option.Value);
    return i + 1 < words.size() ? LanguageOfCode(words[i + 1]) : std::nullopt;
  }
  return std::nullopt;
}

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
  // A refusal in JSON is read by a program: English, as the rest of the JSON.
  std::optional<InLanguage> english;
  if (json) english.emplace(Language::English);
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
      return refuse(Tr("{1} is given twice", option.Name));
    }
    const auto value = [&]() -> std::optional<std::string_view> {
      if (option.Value) return option.Value;
      if (i + 1 < words.size()) return words[++i];
      return std::nullopt;
    };
    std::string* target = nullptr;
    std::string confirmWait;
    std::string language;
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
    } else if (option.Name == kLanguageOption) {
      target = &language;
    } else if (option.Name == "--dongle" || option.Name == "--json" || option.Name == "--csv" ||
               option.Name == "--confirm" || option.Name == "--expect-same-version") {
      if (option.Value) return refuse(Tr("{1} takes no value", option.Name));
      (option.Name == "--dongle"    ? arguments.Dongle
       : option.Name == "--json"    ? arguments.Json
       : option.Name == "--csv"     ? arguments.Csv
       : option.Name == "--confirm" ? arguments.Confirm
                                    : arguments.ExpectSameVersion) = true;
    } else {
      return refuse(Tr("unknown option '{1}'", Shown(option.Name)));
    }
    if (target) {
      const std::optional<std::string_view> given = value();
      if (!given || given->empty()) return refuse(Tr("{1} needs a value", option.Name));
      target->assign(*given);
    }
    if (target == &confirmWait) {
      const std::optional<long> seconds = WholeSeconds(confirmWait);
      if (!seconds || *seconds < 1 || *seconds > kMaxConfirmWaitSeconds) {
        return refuse(Tr("--confirm-wait '{1}' is not a whole number of seconds from 1 to {2}",
                         Shown(confirmWait), kMaxConfirmWaitSeconds));
      }
      arguments.ConfirmWait = std::chrono::seconds(*seconds);
    }
    if (target == &language && !LanguageOfCode(language)) {
      std::vector<std::string_view> codes;
      for (const LanguageInfo& info : kLanguages) codes.push_back(info.Code);
      return refuse(Tr("unknown language '{1}': {2}", Shown(language), OneOf(codes)));
    }
    seen.push_back(option.Name);
  }

  if (operands.empty()) return refuse(Tr("no command given: {1}", CommandWords()));
  const std::string_view word = operands.front();
  const CommandRow* const command = FindCommand(word);
  if (!command) return refuse(Tr("unknown command '{1}': {2}", Shown(word), CommandWords()));
  arguments.Command = command->Command;
  std::size_t expectedOperands = 1;
  if (!command->ImageUse.empty()) {
    if (operands.size() < 2) {
      return refuse(std::string(Tr(command->ImageUse)));
    }
    arguments.Image.assign(operands[1]);
    expectedOperands = 2;
  }
  if (!command->TraceUse.empty()) {
    if (operands.size() < 2) {
      return refuse(std::string(Tr(command->TraceUse)));
    }
    arguments.Trace.assign(operands[1]);
    expectedOperands = 2;
  }
  if (operands.size() > expectedOperands) {
    return refuse(Tr("unexpected '{1}'", Shown(operands[expectedOperands])));
  }
  const bool watches = arguments.Command == Action::Update;
  if (!watches && arguments.Confirm) return refuse(Tr("{1} is for {2}", "--confirm", "update"));
  if (std::ranges::find(seen, "--confirm-wait") != seen.end() && !arguments.Confirm) {
    return refuse(Tr("{1} needs {2}", "--confirm-wait", "--confirm"));
  }
  if (arguments.ExpectSameVersion && !arguments.Confirm) {
    return refuse(Tr("{1} needs {2}", "--expect-same-version", "--confirm"));
  }
  if (arguments.Json && !command->TakesJson) {
    return refuse(Tr("{1} is for {2}", "--json", JsonCommandWords()));
  }
  for (const OwnOption& own : kOwnOptions) {
    if (own.Command != command->Command && std::ranges::find(seen, own.Name) != seen.end()) {
      return refuse(Tr("{1} is for {2}", own.Name, CommandOf(own.Command)->Word));
    }
  }
  if (arguments.Json && arguments.Csv) {
    return refuse(Tr("{1} and {2} exclude each other", "--json", "--csv"));
  }
  if (!last.empty()) {
    const std::optional<std::size_t> count = RecordCount(last);
    if (!count) return refuse(Tr("--last '{1}' is not a whole number from 1 on", Shown(last)));
    arguments.Last = *count;
  }
  if (!command->TalksToController) {
    for (const std::string_view option : kControllerOptions) {
      const bool taken = std::ranges::any_of(kControllerOptionsTaken, [&](const OwnOption& row) {
        return row.Name == option && row.Command == command->Command;
      });
      if (!taken && std::ranges::find(seen, option) != seen.end()) {
        return refuse(Tr("{1} talks to no controller: {2} does not apply", word, option));
      }
    }
    // Its simulated controller is one, and so is the run it compares with the trace.
    if (!arguments.MoreAddresses.empty()) {
      return refuse(Tr("{1} takes one --address", word));
    }
    return arguments;
  }
  // A pasted address may bring spaces or a line break along.
  arguments.Address = std::string(TrimmedAddress(arguments.Address));
  // No default: a script must never reach the address the controllers ship with by accident.
  if (arguments.Address.empty()) return refuse(Tr("{1} is required", "--address"));
  if (const std::optional<UsageError> refusal = ReadControllers(arguments, jobs)) {
    return refuse(refusal->Message);
  }
  if (!IsValidEntryGuard(arguments.EntryGuard)) {
    return refuse(Tr("--entry-guard '{1}' is not exactly four printable ASCII characters",
                     Shown(arguments.EntryGuard)));
  }
  return arguments;
}

}  // namespace qnf::cli
