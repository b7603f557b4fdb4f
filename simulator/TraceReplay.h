#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "simulator/RecordedTrace.h"

namespace qnf::sim {

// How a replay ended.
enum class ReplayEnding {
  Playing,       // not ended yet
  PlayedOut,     // the tool sent exactly what the trace recorded, and nothing after it
  Diverged,      // the tool sent something else, more, or went quiet before the trace's end
  ReachedLimit,  // replayed as far as the trace tells: it was cut, or stops without an outcome
  Stopped,       // stopped from outside before it ended (a tool that never came, Ctrl-C)
};

struct ReplayConfig {
  std::string Address = "127.0.0.1";  // loopback only
  std::uint16_t Port = 11880;         // the tool's; 0: an ephemeral port
  // How long the tool must stay quiet, once the replay has ended, before the replay is over.
  std::chrono::milliseconds Quiet{2000};
  // A line of the replay's log, as it happens, on the replay's thread.
  std::function<void(const std::string&)> OnLine;
};

struct ReplayResult {
  ReplayEnding Ending = ReplayEnding::Playing;
  std::size_t Matched = 0;   // the trace's datagrams the tool sent, in order
  std::size_t Recorded = 0;  // the datagrams the trace holds up to its end or its limit
  std::size_t RepliesSent = 0;
  std::size_t Ignored = 0;  // what the tool sent once the replay had ended
  std::string Report;       // what support reads: how it ended and, where it diverged, why
};

// Plays the controller's side of a trace on a loopback UDP port: each datagram the tool sends is
// matched against the next one the trace recorded as sent, and the datagrams recorded after it go
// back to its sender after the delays the trace recorded; where the trace recorded a read that
// timed out, nothing goes. From the first datagram that differs on, nothing is sent at all.
class TraceReplay {
 public:
  TraceReplay(RecordedTrace trace, ReplayConfig config);
  ~TraceReplay();
  TraceReplay(const TraceReplay&) = delete;
  TraceReplay& operator=(const TraceReplay&) = delete;

  // Binds and starts; returns the bound port. Throws std::invalid_argument for an address that
  // is not a numeric loopback address, std::system_error when the bind fails.
  std::uint16_t Start();
  // Waits until the replay has ended and the tool has been quiet since; false on time-out.
  bool WaitForEnd(std::chrono::milliseconds timeout) const;
  // Ends the replay where it stands and joins its thread; safe to call again.
  void Stop();
  ReplayResult Result() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> State;
};

}  // namespace qnf::sim
