#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What `wifiupdate-cli replay` and `controller-sim --replay` say to each other: the line the
// simulator prints once it has read the trace and listens, and the exit status it ends with.
namespace qnf::replay {

// The simulator's exit statuses of a replay.
inline constexpr int kReplayedAsRecorded = 0;  // the tool sent exactly what the trace recorded
inline constexpr int kTraceRefused = 2;        // the trace cannot be read, or is of a later format
inline constexpr int kReplayDiffered = 3;      // the tool sent something else, more, or too little
inline constexpr int kReplayReachedLimit = 4;  // replayed as far as the trace tells
inline constexpr int kReplayPortTaken = 5;     // another program holds the port to listen on

// "controller-sim replaying "TRACE" on ADDRESS port N: WHAT", on a line of its own: printed when
// the replay listens, since a datagram sent before would go unheard.
inline constexpr std::string_view kReadyLead = "controller-sim replaying ";

inline std::string ReadyLine(std::string_view trace, std::string_view address, std::uint16_t port,
                             std::string_view what) {
  return std::string(kReadyLead) + '"' + std::string(trace) + "\" on " + std::string(address) +
         " port " + std::to_string(port) + ": " + std::string(what) + '\n';
}

// Whether the simulator's output so far holds its ready line, whole: a line cut short by a flush
// in its middle is not yet a promise that the port listens.
inline bool SaysReady(std::string_view output) {
  for (std::size_t start = 0; start < output.size();) {
    const std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) return false;
    if (output.substr(start, end - start).starts_with(kReadyLead)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace qnf::replay
