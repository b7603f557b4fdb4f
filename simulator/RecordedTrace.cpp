#include "simulator/RecordedTrace.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace qnf::sim {
namespace {

constexpr std::string_view kNotSentWithoutBytes = "not sent: ";
constexpr std::string_view kUnended = "the trace ends without an outcome";

std::string Bytes(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

bool Sending(TracedDirection direction) {
  return direction == TracedDirection::Sent || direction == TracedDirection::NotSent;
}

}  // namespace

RecordedTrace RecordedTraceOf(const ReadTrace& read) {
  RecordedTrace trace;
  trace.Format = read.Format;
  trace.ToolVersion = read.ToolVersion;
  trace.Command = read.Command;
  trace.Image = read.Image;
  trace.ImageSize = read.ImageSize;
  trace.ImageSha256 = read.ImageSha256.value_or("");
  trace.Address = read.Address;
  trace.Dongle = read.Dongle;
  trace.EntryGuard = read.EntryGuard;
  trace.Outcome = read.Outcome;
  if (read.CutAt) {
    trace.Limit = TraceLimit::Cut;
    trace.LimitLine = static_cast<std::size_t>(*read.CutAt);
    trace.LimitText = read.CutText;
  } else if (read.Outcome.empty()) {
    trace.Limit = TraceLimit::Unended;
    trace.LimitLine = static_cast<std::size_t>(read.Lines);
    trace.LimitText = kUnended;
  }
  // Past a cut nothing is replayed: the lines before the tail are gone.
  const auto replayed = [&read](int line) { return !read.CutAt || line < *read.CutAt; };
  auto timeOut = read.TimeOuts.begin();
  // A time-out belongs to the send before it: its wait is what the tool gave its replies.
  const auto takeTimeOutsBefore = [&](int line) {
    for (; timeOut != read.TimeOuts.end() && timeOut->Line < line; ++timeOut) {
      if (trace.Exchanges.empty() || !replayed(timeOut->Line)) continue;
      trace.Exchanges.back().WaitedMs =
          std::max(trace.Exchanges.back().WaitedMs, timeOut->WaitedMs);
    }
  };
  for (const TracedDatagramLine& datagram : read.Datagrams) {
    if (!replayed(datagram.Line)) break;
    takeTimeOutsBefore(datagram.Line);
    if (Sending(datagram.Direction)) {
      RecordedExchange& exchange = trace.Exchanges.emplace_back();
      exchange.Line = static_cast<std::size_t>(datagram.Line);
      exchange.Ms = datagram.Ms;
      exchange.Bytes = Bytes(datagram.Bytes);
      exchange.BytesKnown = datagram.BytesKnown;
      exchange.Refused = datagram.Direction == TracedDirection::NotSent;
      exchange.Meaning = datagram.BytesKnown ? datagram.Meaning
                                             : std::string(kNotSentWithoutBytes) + datagram.Meaning;
      continue;
    }
    // The reader refuses a reply before any send.
    RecordedExchange& exchange = trace.Exchanges.back();
    const bool dropped = datagram.Direction == TracedDirection::Dropped;
    // A dropped datagram came at some moment between the tool's last step before its clearing of
    // the input and that clearing: halfway leaves room on both sides.
    const double came = dropped ? (datagram.StepBeforeMs + datagram.Ms) / 2 : datagram.Ms;
    auto after = std::chrono::microseconds(std::llround(std::max(0.0, came - exchange.Ms) * 1000));
    if (!exchange.Replies.empty()) after = std::max(after, exchange.Replies.back().After);
    exchange.Replies.push_back(
        {Bytes(datagram.Bytes), after, static_cast<std::size_t>(datagram.Line), dropped});
  }
  takeTimeOutsBefore(read.CutAt.value_or(read.Lines + 1));
  return trace;
}

RecordedTrace ReadRecordedTrace(std::string_view text) {
  const auto read = ReadTraceText(text);
  if (const auto* refused = std::get_if<TraceUnreadable>(&read)) {
    throw TraceRefused(refused->Reason);
  }
  return RecordedTraceOf(std::get<ReadTrace>(read));
}

}  // namespace qnf::sim
