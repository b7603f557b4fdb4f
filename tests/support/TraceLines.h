#pragma once

#include <optional>
#include <string>

#include "trace/TraceReading.h"

// One datagram sent or received, from a trace's line as the trace library reads it, with its
// bytes as a string for the tests' comparisons:
// "    12.3 ms  sent         4  3A 65 31 0D  |:e1·|  version"
struct TracedDatagram {
  std::string Direction;  // "sent" or "received"
  std::string Bytes;
  double Ms = 0;        // when, from the command's start
  std::string Meaning;  // empty when the line names none
};

inline std::optional<TracedDatagram> ParseDatagramLine(const std::string& line) {
  const std::optional<qnf::TracedDatagramLine> read = qnf::ReadDatagramLine(line);
  if (!read || (read->Direction != qnf::TracedDirection::Sent &&
                read->Direction != qnf::TracedDirection::Received)) {
    return std::nullopt;
  }
  return TracedDatagram{read->Direction == qnf::TracedDirection::Sent ? "sent" : "received",
                        std::string(read->Bytes.begin(), read->Bytes.end()), read->Ms,
                        read->Meaning};
}
