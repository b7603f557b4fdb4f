#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

// What went over the wire during one command, for support: every datagram sent, received or
// dropped, with a millisecond timestamp from the command's start, its direction, its length, its
// bytes in hex and as printable ASCII; every pause and every read that timed out. A trace never
// grows without bound: past its limit only the beginning and the most recent lines are kept, the
// place of the lines left out marked, since the end is where a failure shows.
class TPortTrace {
 public:
  static constexpr std::size_t kDefaultHeadBytes = 8 * 1024 * 1024;
  static constexpr std::size_t kDefaultTailBytes = 4 * 1024 * 1024;

  explicit TPortTrace(std::ostream& out, std::size_t headBytes = kDefaultHeadBytes,
                      std::size_t tailBytes = kDefaultTailBytes);
  ~TPortTrace();  // writes the kept tail
  TPortTrace(const TPortTrace&) = delete;
  TPortTrace& operator=(const TPortTrace&) = delete;

  // Starts the clock; `what` says which command this is.
  void Begin(std::string_view what);
  void Sent(std::span<const std::uint8_t> datagram);
  void Received(std::span<const std::uint8_t> datagram);
  void Dropped(std::span<const std::uint8_t> datagram);  // taken off the socket unread
  void TimedOut(std::uint32_t timeoutMs);
  void Paused(std::chrono::milliseconds pause);
  void Note(std::string_view text);
  // Writes the kept tail now; later lines are ignored.
  void Finish();

 private:
  void Datagram(std::string_view direction, std::span<const std::uint8_t> bytes);
  void Line(std::string_view text);

  std::ostream& Out;
  std::size_t HeadBytes;
  std::size_t TailBytes;
  std::size_t Written = 0;
  std::deque<std::string> Tail;
  std::size_t TailSize = 0;
  std::size_t LeftOut = 0;
  bool Finished = false;
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
};
