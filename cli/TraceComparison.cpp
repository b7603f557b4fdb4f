#include "cli/TraceComparison.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>

namespace qnf::cli {
namespace {

// The lines of a box's details that name the command's trace: the window's and the command line's.
constexpr std::array<std::string_view, 4> kTraceFileDetails{
    "The trace of this command: ", "No trace of this command was kept",
    "Trace: ", "No trace was kept"};

// The most bytes of a datagram a difference shows: a whole command, or a window of a block.
constexpr std::size_t kShownBytes = 32;

constexpr std::string_view DirectionWord(TracedDirection direction) {
  switch (direction) {
    case TracedDirection::Sent:
      return "sent";
    case TracedDirection::Received:
      return "received";
    case TracedDirection::Dropped:
      return "dropped";
    case TracedDirection::NotSent:
      return "not sent";
  }
  return {};
}

std::string Hex(std::span<const std::uint8_t> bytes) {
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

// A send the person's system refused is the tool's send all the same: on loopback it goes out.
TracedDirection Sending(TracedDirection direction) {
  return direction == TracedDirection::NotSent ? TracedDirection::Sent : direction;
}

// By the bytes alone: the characters' column and the meaning are only what a reader is shown, and
// change with the code page a trace was saved in. A format-1 refused send kept no bytes, and takes
// whatever the tool sends in its place, as the simulator takes it.
bool SameDatagram(const TracedDatagramLine& recorded, const TracedDatagramLine& replayed) {
  if (Sending(recorded.Direction) != Sending(replayed.Direction)) return false;
  return !recorded.BytesKnown || recorded.Bytes == replayed.Bytes;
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
    kept.back().Text = WithReplayAddress(kept.back().Text, recordedAddress, replayAddress);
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
    const std::size_t differing = static_cast<std::size_t>(
        std::distance(recorded[i].Bytes.begin(),
                      std::ranges::mismatch(recorded[i].Bytes, replayed[i].Bytes).in1));
    TraceDifference difference{
        "the datagrams",
        {"datagram " + std::to_string(i + 1) + " of those sent and received:",
         "the trace's " + ShownDatagram(recorded[i], differing),
         "the replay's " + ShownDatagram(replayed[i], differing)}};
    if (Sending(recorded[i].Direction) == Sending(replayed[i].Direction)) {
      difference.Shown.push_back("the first difference is at byte " +
                                 std::to_string(differing + 1));
    }
    return difference;
  }
  if (recorded.size() == replayed.size()) return std::nullopt;
  const bool traceLonger = recorded.size() > replayed.size();
  const TracedDatagramLine& first = traceLonger ? recorded[common] : replayed[common];
  const std::size_t more = (traceLonger ? recorded.size() : replayed.size()) - common;
  return TraceDifference{
      "the datagrams",
      {(traceLonger ? "the trace has " : "the replay has ") + std::to_string(more) + " datagram" +
       (more == 1 ? "" : "s") + " more than the " + (traceLonger ? "replay" : "trace") +
       " after datagram " + std::to_string(common) + ", from its " + ShownDatagram(first)}};
}

std::optional<TraceDifference> CompareTexts(const std::vector<TracedText>& recorded,
                                            const std::vector<TracedText>& replayed) {
  const std::size_t common = std::min(recorded.size(), replayed.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (recorded[i].Kind == replayed[i].Kind && recorded[i].Text == replayed[i].Text) continue;
    return TraceDifference{
        "the texts",
        {"the trace's " + ShownText(recorded[i]), "the replay's " + ShownText(replayed[i])}};
  }
  if (recorded.size() == replayed.size()) return std::nullopt;
  const bool traceLonger = recorded.size() > replayed.size();
  return TraceDifference{
      "the texts",
      {(traceLonger ? "only the trace has its " : "only the replay has its ") +
       ShownText(traceLonger ? recorded[common] : replayed[common]) + " and what follows"}};
}

}  // namespace

std::string WithReplayAddress(std::string text, std::string_view recorded,
                              std::string_view replay) {
  if (recorded.empty() || recorded == replay) return text;
  // Every text that names the address quotes it; unquoted, the same letters are a word of the text
  // ("controller") or part of another address ("127.0.0.10").
  const std::string from = '"' + std::string(recorded) + '"';
  const std::string to = '"' + std::string(replay) + '"';
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string ShownDatagram(const TracedDatagramLine& datagram, std::size_t around) {
  if (!datagram.BytesKnown) {
    return "line " + std::to_string(datagram.Line) + ": " +
           std::string(DirectionWord(datagram.Direction)) + ", its bytes not recorded" +
           (datagram.Meaning.empty() ? "" : " (" + datagram.Meaning + ")");
  }
  const std::span<const std::uint8_t> bytes(datagram.Bytes);
  std::string text = "line " + std::to_string(datagram.Line) + ": " +
                     std::string(DirectionWord(datagram.Direction)) + " " +
                     std::to_string(bytes.size()) + " bytes";
  if (bytes.size() <= kShownBytes) {
    text += " " + Hex(bytes);
  } else {
    // A block's 128 bytes in full would hide the one that differs: a window around it.
    const std::size_t first = std::min(around, bytes.size()) > kShownBytes / 2
                                  ? std::min(around, bytes.size()) - kShownBytes / 2
                                  : 0;
    const std::size_t count = std::min(kShownBytes, bytes.size() - first);
    text += ", bytes " + std::to_string(first + 1) + " to " + std::to_string(first + count) + ": " +
            (first > 0 ? "... " : "") + Hex(bytes.subspan(first, count)) +
            (first + count < bytes.size() ? " ..." : "");
  }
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
      std::ranges::count_if(replayedDatagrams, [](const TracedDatagramLine& datagram) {
        return Sending(datagram.Direction) == TracedDirection::Sent;
      }));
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
  if (auto difference = CompareTexts(ComparedTexts(recorded.Texts, recorded.Address, replayAddress),
                                     ComparedTexts(replayed.Texts, replayAddress, replayAddress))) {
    differences.push_back(std::move(*difference));
  }
  return differences;
}

}  // namespace qnf::cli
