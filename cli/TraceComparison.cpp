#include "cli/TraceComparison.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace qnf::cli {
namespace {

// The lines of a box's details that name the command's trace: the window's and the command line's.
constexpr std::array<std::string_view, 4> kTraceFileDetails{
    "The trace of this command: ", "No trace of this command was kept", "Trace: ",
    "No trace was kept"};

constexpr std::string_view DirectionWord(TracedDirection direction) {
  switch (direction) {
    case TracedDirection::Sent:
      return "sent";
    case TracedDirection::Received:
      return "received";
    case TracedDirection::Dropped:
      return "dropped";
  }
  return {};
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
    text += digits;
  }
  return text;
}

std::vector<TracedDatagramLine> SentAndReceived(const std::vector<TracedDatagramLine>& all) {
  std::vector<TracedDatagramLine> kept;
  std::ranges::copy_if(all, std::back_inserter(kept), [](const TracedDatagramLine& datagram) {
    return datagram.Direction != TracedDirection::Dropped;
  });
  return kept;
}

bool SameDatagram(const TracedDatagramLine& a, const TracedDatagramLine& b) {
  return a.Direction == b.Direction && a.Bytes == b.Bytes;
}

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  if (from.empty() || from == to) return text;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool NamesTraceFile(const TracedText& text) {
  return text.Kind == "details" && std::ranges::any_of(kTraceFileDetails, [&](auto lead) {
           return text.Text.starts_with(lead);
         });
}

// The texts to compare: the trace's file left out of the details, with the empty line the window
// puts before it, and the recorded address read as the replay's.
std::vector<TracedText> ComparedTexts(const std::vector<TracedText>& texts,
                                      std::string_view recordedAddress,
                                      std::string_view replayAddress) {
  std::vector<TracedText> kept;
  for (const TracedText& text : texts) {
    if (NamesTraceFile(text)) {
      if (!kept.empty() && kept.back().Kind == "details" && kept.back().Text.empty()) {
        kept.pop_back();
      }
      continue;
    }
    kept.push_back(text);
    kept.back().Text = Replaced(kept.back().Text, recordedAddress, replayAddress);
  }
  return kept;
}

std::string ShownText(const TracedText& text) {
  return "line " + std::to_string(text.Line) + ": " + text.Kind + " \"" + text.Text + "\"";
}

std::optional<TraceDifference> CompareDatagrams(const std::vector<TracedDatagramLine>& recorded,
                                                const std::vector<TracedDatagramLine>& replayed) {
  const std::size_t common = std::min(recorded.size(), replayed.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (SameDatagram(recorded[i], replayed[i])) continue;
    TraceDifference difference{"the datagrams",
                               {"datagram " + std::to_string(i + 1) + " of those sent and received:",
                                "the trace's " + ShownDatagram(recorded[i]),
                                "the replay's " + ShownDatagram(replayed[i])}};
    if (recorded[i].Direction == replayed[i].Direction) {
      const auto [a, b] = std::ranges::mismatch(recorded[i].Bytes, replayed[i].Bytes);
      difference.Shown.push_back(
          "the first byte that differs is at offset " +
          std::to_string(std::distance(recorded[i].Bytes.begin(), a)) + " of the datagram");
    }
    return difference;
  }
  if (recorded.size() == replayed.size()) return std::nullopt;
  const bool traceLonger = recorded.size() > replayed.size();
  const TracedDatagramLine& first = traceLonger ? recorded[common] : replayed[common];
  const std::size_t more = (traceLonger ? recorded.size() : replayed.size()) - common;
  return TraceDifference{
      "the datagrams",
      {(traceLonger ? "the trace has " : "the replay has ") + std::to_string(more) +
           " datagram" + (more == 1 ? "" : "s") + " more than the " +
           (traceLonger ? "replay" : "trace") + " after datagram " + std::to_string(common) +
           ", from its " + ShownDatagram(first)}};
}

std::optional<TraceDifference> CompareTexts(const std::vector<TracedText>& recorded,
                                            const std::vector<TracedText>& replayed) {
  const std::size_t common = std::min(recorded.size(), replayed.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (recorded[i].Kind == replayed[i].Kind && recorded[i].Text == replayed[i].Text) continue;
    return TraceDifference{"the texts",
                           {"the trace's " + ShownText(recorded[i]),
                            "the replay's " + ShownText(replayed[i])}};
  }
  if (recorded.size() == replayed.size()) return std::nullopt;
  const bool traceLonger = recorded.size() > replayed.size();
  return TraceDifference{
      "the texts",
      {(traceLonger ? "only the trace has its " : "only the replay has its ") +
       ShownText(traceLonger ? recorded[common] : replayed[common]) + " and what follows"}};
}

}  // namespace

std::string ShownDatagram(const TracedDatagramLine& datagram) {
  std::string text = "line " + std::to_string(datagram.Line) + ": " +
                     std::string(DirectionWord(datagram.Direction)) + " " +
                     std::to_string(datagram.Bytes.size()) + " bytes " + Hex(datagram.Bytes);
  if (!datagram.Meaning.empty()) text += " (" + datagram.Meaning + ")";
  return text;
}

std::vector<TraceDifference> CompareTraces(const ReadTrace& recorded, const ReadTrace& replayed,
                                           std::string_view replayAddress,
                                           TraceAgreement& agreement) {
  std::vector<TraceDifference> differences;
  const std::vector<TracedDatagramLine> replayedDatagrams = SentAndReceived(replayed.Datagrams);
  if (auto difference = CompareDatagrams(SentAndReceived(recorded.Datagrams), replayedDatagrams)) {
    differences.push_back(std::move(*difference));
  }
  agreement.Sent = static_cast<std::size_t>(
      std::ranges::count(replayedDatagrams, TracedDirection::Sent, &TracedDatagramLine::Direction));
  agreement.Received = replayedDatagrams.size() - agreement.Sent;
  if (recorded.Outcome != replayed.Outcome) {
    differences.push_back(
        {"the outcome",
         {"the trace's outcome is " +
              (recorded.Outcome.empty() ? std::string("missing") : recorded.Outcome) +
              ", the replay's " +
              (replayed.Outcome.empty() ? std::string("missing") : replayed.Outcome)}});
  }
  agreement.Outcome = replayed.Outcome;
  if (auto difference =
          CompareTexts(ComparedTexts(recorded.Texts, recorded.Address, replayAddress),
                       ComparedTexts(replayed.Texts, replayAddress, replayAddress))) {
    differences.push_back(std::move(*difference));
  }
  return differences;
}

}  // namespace qnf::cli
