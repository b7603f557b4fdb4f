#pragma once

#include <cstddef>
#include <optional>
#include <sstream>
#include <string>

// One datagram line of a trace read back, from its hex alone (the ASCII column shows a byte with no
// character as a middle dot, two bytes in UTF-8), and what it meant to the tool:
// "    12.3 ms  sent         4  3A 65 31 0D  |:e1·|  version"
struct TracedDatagram {
  std::string Direction;  // "sent" or "received"
  std::string Bytes;
  double Ms = 0;        // when, from the command's start
  std::string Meaning;  // empty when the line names none
};

inline std::optional<TracedDatagram> ParseDatagramLine(const std::string& line) {
  std::istringstream in(line);
  double ms = 0;
  std::string unit;
  TracedDatagram datagram;
  std::size_t length = 0;
  if (!(in >> ms >> unit >> datagram.Direction >> length) || unit != "ms") return std::nullopt;
  if (datagram.Direction != "sent" && datagram.Direction != "received") return std::nullopt;
  datagram.Ms = ms;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned byte = 0;
    if (!(in >> std::hex >> byte)) return std::nullopt;
    datagram.Bytes += static_cast<char>(byte);
  }
  // After the ASCII column, whose own bars a datagram may hold: the last bar is its end.
  if (const auto end = line.rfind("|  "); end != std::string::npos && end > line.find('|')) {
    datagram.Meaning = line.substr(end + 3);
  }
  return datagram;
}
