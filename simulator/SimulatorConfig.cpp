/*
 * Turns configuration text into values and values into names: colon-separated faults and power
 * cycles, enum names and eight-byte version replies. The parsers split text with ColonFields, then
 * resolve the parts with FindName and ParseInt. Malformed text throws std::invalid_argument, so a
 * caller gets a complete value or none. The name tables serve both directions, so a printed
 * command kind or fault action can be read back by ParseFault.
 */
#include "simulator/SimulatorConfig.h"

#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

namespace qnf::sim {
namespace {

// Bytes 0 and 7 of the version reply carry nothing the tool reads; these are what the
// application firmware happens to put there.
constexpr char kVersionReplyLead = 'e';
constexpr char kVersionReplyEnd = '\r';
constexpr std::size_t kVersionDigits = 6;
constexpr std::size_t kVersionDigitsAt = 1;
constexpr std::size_t kVersionReplyLength = kVersionDigitsAt + kVersionDigits + 1;

// Entries follow the order of CommandKind, since an index is cast to the enum and back. One name
// too many does not compile, but one too few leaves an empty name at the end, so a new kind needs
// its name at the same place here.
constexpr std::array<std::string_view, kCommandKindCount> kKindNames{
    "wake",      "wake-byte", "echo-probe", "version", "identify", "entry",  "sync",
    "attention", "select",    "at-setup",   "block",   "abort",    "finish", "unknown"};

constexpr std::array<std::string_view, kFaultActionCount> kActionNames{
    "no-reply", "wrong-checksum", "wrong-length", "no-terminator", "garbage",
    "delay",    "extra",          "oversized",    "other-port"};

constexpr std::array<std::string_view, kPowerPhaseCount> kPhaseNames{"on", "ended", "off", "back"};

// The version digits that make up its release, before the model's two.
constexpr std::size_t kReleaseDigits = 4;

template <typename Enum, std::size_t N>
Enum FindName(const std::array<std::string_view, N>& names, std::string_view name,
              std::string_view what) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<Enum>(i);
  }
  throw std::invalid_argument("unknown " + std::string(what) + " '" + std::string(name) + "'");
}

int ParseInt(std::string_view text, std::string_view what) {
  int value = 0;
  // A minus sign is taken, which cutting faults need; a plus sign or leading space is not. The end
  // check rejects "12x", and empty or overflowing text comes back as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) {
    throw std::invalid_argument("bad " + std::string(what) + " '" + std::string(text) + "'");
  }
  return value;
}

std::vector<std::string_view> ColonFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    // At the last field colon is npos, and substr clamps the huge length to the text's end. Empty
    // fields are kept: "a::b" gives three, and empty text gives one.
    fields.push_back(text.substr(start, colon - start));
    if (colon == std::string_view::npos) return fields;
    start = colon + 1;
  }
}

}  // namespace

std::string VersionReplyFor(std::string_view sixDigits) {
  if (sixDigits.size() != kVersionDigits) {
    throw std::invalid_argument("a version has six digits, not '" + std::string(sixDigits) + "'");
  }
  std::string reply(1, kVersionReplyLead);
  reply += sixDigits;
  reply += kVersionReplyEnd;
  return reply;
}

std::string RaisedVersionReply(std::string_view versionReply) {
  if (versionReply.size() != kVersionReplyLength) {
    throw std::invalid_argument("a version reply has " + std::to_string(kVersionReplyLength) +
                                " bytes, not " + std::to_string(versionReply.size()));
  }
  std::string raised(versionReply);
  // Walks indexes 4 down to 1, leaving the model's digits alone: 010940 becomes 011040. A release
  // of 9999 wraps to 0000, as the carry out of the first digit is lost.
  for (std::size_t i = kVersionDigitsAt + kReleaseDigits; i-- > kVersionDigitsAt;) {
    char& digit = raised[i];
    if (digit == '9') {
      digit = '0';
      continue;
    }
    ++digit;
    break;
  }
  return raised;
}

std::string_view CommandKindName(CommandKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::string_view FaultActionName(FaultAction action) {
  return kActionNames[static_cast<std::size_t>(action)];
}

std::string_view PowerPhaseName(PowerPhase phase) {
  return kPhaseNames[static_cast<std::size_t>(phase)];
}

Fault ParseFault(std::string_view text) {
  const std::vector<std::string_view> fields = ColonFields(text);
  if (fields.size() < 3 || fields.size() > 4) {
    throw std::invalid_argument("a fault is kind:n:action[:param], not '" + std::string(text) +
                                "'");
  }
  Fault fault;
  fault.Kind = FindName<CommandKind>(kKindNames, fields[0], "command kind");
  fault.Occurrence = ParseInt(fields[1], "occurrence");
  if (fault.Occurrence < 0) throw std::invalid_argument("occurrence counts from 1 (0: every)");
  fault.Action = FindName<FaultAction>(kActionNames, fields[2], "fault action");
  // Without a fourth field Parameter stays 0, which several actions read as their own default.
  if (fields.size() == 4) fault.Parameter = ParseInt(fields[3], "fault parameter");
  return fault;
}

PowerCycle ParsePowerCycle(std::string_view text) {
  const std::vector<std::string_view> fields = ColonFields(text);
  if (fields.size() != 2) {
    throw std::invalid_argument("a power cycle is STAY:OFF in milliseconds, not '" +
                                std::string(text) + "'");
  }
  const int stay = ParseInt(fields[0], "time in the boot loader");
  const int off = ParseInt(fields[1], "time off");
  // Zero passes: "1500:0" turns the controller off after 1.5 s, and an OffFor of 0 equals
  // kOffForEver, so it stays off.
  if (stay < 0 || off < 0) throw std::invalid_argument("a power cycle takes no negative times");
  PowerCycle cycle;
  cycle.BootLoaderFor = std::chrono::milliseconds(stay);
  cycle.OffFor = std::chrono::milliseconds(off);
  return cycle;
}

}  // namespace qnf::sim
