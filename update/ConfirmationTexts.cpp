#include "update/ConfirmationTexts.h"

#include <algorithm>
#include <cstdint>

#include "protocol/FailureDetails.h"

namespace qnf {
namespace {

void Replace(std::string& text, std::string_view mark, std::string_view by) {
  if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), by);
}

std::string TwoDigits(long long value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

}  // namespace

std::string ConfirmationText(ConfirmationForm form, const ConfirmationFacts& facts) {
  // TRANSLATORS: {before}, {after}, {waited} and {reply} stay as they are: the versions, the time
  // waited and the reply's bytes go there.
  std::string text(Tr(kConfirmationForms[static_cast<std::size_t>(form)].Text));
  Replace(text, "{before}", facts.Before);
  Replace(text, "{after}", facts.After);
  Replace(text, "{waited}", SecondsText(facts.Waited));
  std::string reply;
  for (const std::uint8_t byte : facts.Reply) {
    if (!reply.empty()) reply += ' ';
    reply += HexText(byte).substr(2);
  }
  Replace(text, "{reply}", reply);
  return text;
}

std::string WithTimeLeft(std::string_view text, std::chrono::seconds left) {
  const long long seconds = std::max<long long>(left.count(), 0);
  const std::string clock = std::to_string(seconds / 60) + ":" + TwoDigits(seconds % 60);
  // TRANSLATORS: {1} is the row's text, {2} the time left as a clock, "1:59".
  return Tr("{1} ({2} left)", text, clock);
}

std::string SecondsText(std::chrono::milliseconds waited) {
  // To the nearest second: a wait bounded by the time left ends within a few milliseconds of it.
  const long long seconds = (std::max<long long>(waited.count(), 0) + 500) / 1000;
  if (seconds < 60) return Tr("{1} s", seconds);
  if (seconds % 60 == 0) return Tr("{1} min", seconds / 60);
  return Tr("{1} min {2} s", seconds / 60, seconds % 60);
}

std::vector<std::string> WidestConfirmationTexts() {
  // Versions are "255.255.xx" at their widest; the longest wait is an hour less a second.
  const ConfirmationFacts widest{.Before = "255.255.WW",
                                 .After = "255.255.WW",
                                 .Waited = std::chrono::milliseconds(3599000),
                                 .Reply = std::vector<std::uint8_t>(8, 0xDD)};
  std::vector<std::string> texts;
  for (const ConfirmationFormRow& row : kConfirmationForms) {
    const std::string text = ConfirmationText(row.Form, widest);
    texts.push_back(row.Watching ? WithTimeLeft(text, std::chrono::seconds(3599)) : text);
  }
  return texts;
}

}  // namespace qnf
