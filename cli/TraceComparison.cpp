#include "cli/TraceComparison.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>

#include "platform/Translation.h"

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
      return N_("sent");
    case TracedDirection::Received:
      return N_("received");
    case TracedDirection::Dropped:
      return N_("dropped");
    case TracedDirection::NotSent:
      return N_("not sent");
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

// The kind and the text as the trace has them, in English.
std::string ShownText(const TracedText& text) {
  // TRANSLATORS: {2} is the kind of text as the trace names it ("status", "box", "details").
  return Tr("line {1}: {2} \"{3}\"", text.Line, text.Kind, text.Text);
}

std::optional<TraceDifference> CompareDatagrams(const std::vector<TracedDatagramLine>& recorded,
                                                const std::vector<TracedDatagramLine>& replayed) {
  const std::size_t common = std::min(recorded.size(), replayed.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (SameDatagram(recorded[i], replayed[i])) continue;
    const std::size_t differing = static_cast<std::size_t>(
        std::distance(recorded[i].Bytes.begin(),
                      std::ranges::mismatch(recorded[i].Bytes, replayed[i].Bytes).in1));
    TraceDifference difference{std::string(Tr("the datagrams")),
                               {Tr("datagram {1} of those sent and received:", i + 1),
                                // TRANSLATORS: {1} is a line of the trace, as "line 57: sent
                                // 4 bytes 3A 65 31 0D (version)".
                                Tr("the trace's {1}", ShownDatagram(recorded[i], differing)),
                                Tr("the replay's {1}", ShownDatagram(replayed[i], differing))}};
    if (Sending(recorded[i].Direction) == Sending(replayed[i].Direction)) {
      difference.Shown.push_back(Tr("the first difference is at byte {1}", differing + 1));
    }
    return difference;
  }
  if (recorded.size() == replayed.size()) return std::nullopt;
  const bool traceLonger = recorded.size() > replayed.size();
  const TracedDatagramLine& first = traceLonger ? recorded[common] : replayed[common];
  const std::size_t more = (traceLonger ? recorded.size() : replayed.size()) - common;
  const std::string shown = ShownDatagram(first);
  std::string said;
  if (traceLonger) {
    said =
        more == 1
            ? Tr("the trace has {1} datagram more than the replay after datagram {2}, from its {3}",
                 more, common, shown)
            : Tr("the trace has {1} datagrams more than the replay after datagram {2}, from its "
                 "{3}",
                 more, common, shown);
  } else {
    said =
        more == 1
            ? Tr("the replay has {1} datagram more than the trace after datagram {2}, from its {3}",
                 more, common, shown)
            : Tr("the replay has {1} datagrams more than the trace after datagram {2}, from its "
                 "{3}",
                 more, common, shown);
  }
  return TraceDifference{std::string(Tr("the datagrams")), {said}};
}

std::optional<TraceDifference> CompareTexts(const std::vector<TracedText>& recorded,
                                            const std::vector<TracedText>& replayed) {
  const std::size_t common = std::min(recorded.size(), replayed.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (recorded[i].Kind == replayed[i].Kind && recorded[i].Text == replayed[i].Text) continue;
    return TraceDifference{std::string(Tr("the texts")),
                           {Tr("the trace's {1}", ShownText(recorded[i])),
                            Tr("the replay's {1}", ShownText(replayed[i]))}};
  }
  if (recorded.size() == replayed.size()) return std::nullopt;
  const bool traceLonger = recorded.size() > replayed.size();
  return TraceDifference{
      std::string(Tr("the texts")),
      {traceLonger
           ? Tr("only the trace has its {1} and what follows", ShownText(recorded[common]))
           : Tr("only the replay has its {1} and what follows", ShownText(replayed[common]))}};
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
  // The meaning is the trace's, in English.
  const std::string meaning = datagram.Meaning.empty() ? "" : " (" + datagram.Meaning + ")";
  const std::string_view direction = Tr(DirectionWord(datagram.Direction));
  if (!datagram.BytesKnown) {
    return Tr("line {1}: {2}, its bytes not recorded", datagram.Line, direction) + meaning;
  }
  const std::span<const std::uint8_t> bytes(datagram.Bytes);
  if (bytes.size() <= kShownBytes) {
    // TRANSLATORS: {2} is "sent", "received", "dropped" or "not sent"; {4} the bytes in hex.
    return Tr("line {1}: {2} {3} bytes {4}", datagram.Line, direction, bytes.size(), Hex(bytes)) +
           meaning;
  }
  // A block's 128 bytes in full would hide the one that differs: a window around it.
  const std::size_t first = std::min(around, bytes.size()) > kShownBytes / 2
                                ? std::min(around, bytes.size()) - kShownBytes / 2
                                : 0;
  const std::size_t count = std::min(kShownBytes, bytes.size() - first);
  const std::string shown = (first > 0 ? "... " : "") + Hex(bytes.subspan(first, count)) +
                            (first + count < bytes.size() ? " ..." : "");
  return Tr("line {1}: {2} {3} bytes, bytes {4} to {5}: {6}", datagram.Line, direction,
            bytes.size(), first + 1, first + count, shown) +
         meaning;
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
    // The outcomes are named as the traces name them.
    const auto named = [](const std::string& outcome) {
      return outcome.empty() ? std::string(Tr("missing")) : outcome;
    };
    differences.push_back({std::string(Tr("the outcome")),
                           {Tr("the trace's outcome is {1}, the replay's {2}",
                               named(recorded.Outcome), named(replayed.Outcome))}});
  }
  agreement.Outcome = replayed.Outcome;
  if (auto difference = CompareTexts(ComparedTexts(recorded.Texts, recorded.Address, replayAddress),
                                     ComparedTexts(replayed.Texts, replayAddress, replayAddress))) {
    differences.push_back(std::move(*difference));
  }
  return differences;
}

}  // namespace qnf::cli
