/*
 * Plays a recorded trace's controller on a loopback UDP socket: each datagram from the tool is
 * compared with the next recorded one, and on a match the recorded replies go out after their
 * recorded delays. Start launches a single thread that runs the handlers; these share the position
 * in the trace, the reply queue and the timers without a lock, while Mutex guards the result and
 * Over for callers on other threads. Once matching has ended no further datagram is answered, but
 * WaitForEnd holds on until the tool has also gone quiet.
 */
#include "simulator/TraceReplay.h"

#include <algorithm>
#include <asio.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace qnf::sim {
namespace {

using asio::ip::udp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// More than the largest UDP payload, so a datagram is not truncated on receipt.
constexpr std::size_t kReceiveCapacity = 65536;
// A datagram longer than this is shown around its first difference only.
constexpr std::size_t kShownWhole = 64;
constexpr std::size_t kShownBefore = 8;
constexpr std::size_t kShownAround = 48;
// The tool is given up on when it stays quiet this long past the pause the trace recorded before
// its next datagram (twice that pause, for a computer busier than the user's).
constexpr milliseconds kQuietGrace{5000};

std::string HexOf(std::string_view bytes) {
  std::string text;
  // Holds a space, two digits and the terminator. The cast to unsigned char below keeps a negative
  // char from widening to eight digits.
  char digits[4];
  for (const char byte : bytes) {
    std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X",
                  static_cast<unsigned char>(byte));
    text += digits;
  }
  return text;
}

// The bytes in hex, around `from` when there are too many to read.
std::string Shown(std::string_view bytes, std::size_t from) {
  const std::string count = std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes");
  if (bytes.empty()) return count;
  if (bytes.size() <= kShownWhole) return count + ": " + HexOf(bytes);
  // For a difference at offset 100 of 200 bytes, first is 92 and last 140, shown as "bytes 93 to
  // 140". An offset past the end is clamped, which shows the final eight bytes.
  const std::size_t first =
      std::min(from, bytes.size()) > kShownBefore ? std::min(from, bytes.size()) - kShownBefore : 0;
  const std::size_t last = std::min(bytes.size(), first + kShownAround);
  return count + ", bytes " + std::to_string(first + 1) + " to " + std::to_string(last) + ": " +
         (first > 0 ? "... " : "") + HexOf(bytes.substr(first, last - first)) +
         (last < bytes.size() ? " ..." : "");
}

std::size_t FirstDifference(std::string_view a, std::string_view b) {
  // When one text is a prefix of the other, this gives the shorter length; Handle relies on that
  // to tell a difference in length from one in content.
  const auto [at, ignored] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::size_t>(at - a.begin());
}

std::string Named(const RecordedExchange& exchange) {
  return exchange.Meaning.empty() ? std::string() : " (" + exchange.Meaning + ")";
}

std::string Seconds(Clock::duration duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(duration).count());
  return text;
}

// What in the trace's header can explain a difference at this datagram: the image at a block,
// the entry guard at an entry, the dongle at its set-up.
std::string HeaderHint(const RecordedTrace& trace, const RecordedExchange& expected,
                       std::string_view got) {
  std::string hint;
  if (expected.Meaning.starts_with("block") && !trace.Image.empty()) {
    hint +=
        "The trace was made with the image \"" + trace.Image + "\"" +
        (trace.ImageSize ? ", " + std::to_string(*trace.ImageSize) + " bytes" : "") +
        (trace.ImageSha256.empty() ? "" : ", SHA-256 " + trace.ImageSha256) +
        ": a tool given another image differs from the trace at the first block where the images "
        "differ.\n";
  }
  const std::string_view entry = ":Q";
  // Both sides must be entries, so the guard is blamed only when the tool did send one.
  if (expected.Bytes.starts_with(entry) && got.starts_with(entry) && !trace.EntryGuard.empty()) {
    hint += "The trace was made with the entry guard \"" + trace.EntryGuard +
            "\": give the tool the same.\n";
  }
  const std::string_view setUp = "AT+";
  // Either side is enough: with the dongle set differently, the set-up can appear in the trace or
  // from the tool alone.
  if ((expected.Bytes.starts_with(setUp) || got.starts_with(setUp)) && trace.Dongle) {
    hint += std::string("The trace was made with the dongle ") +
            (*trace.Dongle ? "ticked" : "not ticked") + ": give the tool the same.\n";
  }
  return hint;
}

// A queued reply. To is a copy, because the next receive overwrites Sender.
struct Pending {
  Clock::time_point Due;
  std::string Bytes;
  udp::endpoint To;
};

}  // namespace

struct TraceReplay::Impl {
  Impl(RecordedTrace trace, ReplayConfig config)
      : Trace(std::move(trace)), Config(std::move(config)) {
    // Read from the member, since the parameter has been moved from.
    Outcome.Recorded = Trace.Exchanges.size();
  }

  void ReceiveNext();
  void Handle(std::string bytes, const udp::endpoint& from, Clock::time_point when);
  void SendDue(Clock::time_point now, bool all);
  void ArmReplies();
  void WatchForSilence(Clock::time_point from);
  void EndWhenQuiet(milliseconds quiet);
  // Ends the replay's matching with `ending` and its report; under Mutex.
  void End(ReplayEnding ending, std::string report);
  void Log(const std::string& line) const {
    if (Config.OnLine) Config.OnLine(line);
  }
  std::string At(Clock::time_point when) const {
    char text[32];
    std::snprintf(text, sizeof text, "%9.3f", std::chrono::duration<double>(when - Began).count());
    return text;
  }
  // Ends the replay at once when the trace holds nothing more to match.
  void EndIfPlayedOut();

  const RecordedTrace Trace;
  const ReplayConfig Config;
  // Declared ahead of the socket and timers, which are built on it and must be destroyed before
  // it.
  asio::io_context Io;
  udp::socket Socket{Io};
  udp::endpoint Sender;
  std::vector<char> Buffer = std::vector<char>(kReceiveCapacity);
  asio::steady_timer ReplyTimer{Io};
  asio::steady_timer QuietTimer{Io};
  std::thread Runner;
  bool Started = false;
  std::uint16_t BoundPort = 0;
  Clock::time_point Began = Clock::now();

  // The replay's thread alone touches these.
  std::size_t Next = 0;
  std::deque<Pending> Replies;
  // Also serves as a token: a timer handler compares it with the value it captured to learn
  // whether the tool has sent anything since.
  Clock::time_point LastHeard = Clock::now();
  // The silence asked for once matching has ended; a later datagram restarts the wait with the
  // same length.
  milliseconds QuietNeeded{0};

  // Mutable because the const WaitForEnd and Result lock it. It is not recursive, so
  // EndIfPlayedOut and SendDue must be called without it held.
  mutable std::mutex Mutex;
  mutable std::condition_variable Changed;
  ReplayResult Outcome;
  bool Over = false;  // ended, and the tool quiet since
};

void TraceReplay::Impl::ReceiveNext() {
  Socket.async_receive_from(asio::buffer(Buffer), Sender,
                            [this](const std::error_code& error, std::size_t length) {
                              // Taken before any handling, so that reply delays count from the
                              // datagram's arrival.
                              const auto when = Clock::now();
                              if (error == asio::error::operation_aborted) return;
                              // An ICMP report of an earlier send is no datagram of the tool's.
                              if (!error) Handle(std::string(Buffer.data(), length), Sender, when);
                              // Armed again only after Handle returns, because Buffer and Sender
                              // are reused: one receive is outstanding at a time.
                              ReceiveNext();
                            });
}

void TraceReplay::Impl::End(ReplayEnding ending, std::string report) {
  Outcome.Ending = ending;
  Outcome.Report = std::move(report);
}

void TraceReplay::Impl::EndIfPlayedOut() {
  if (Next < Trace.Exchanges.size()) return;
  std::lock_guard lock(Mutex);
  // Includes replies still queued, as the report is written before they go: 12 sent and 2 waiting
  // are reported as 14.
  const std::size_t replies = Outcome.RepliesSent + Replies.size();
  switch (Trace.Limit) {
    case TraceLimit::None:
      End(ReplayEnding::PlayedOut,
          "The tool sent exactly what the trace recorded: " + std::to_string(Next) +
              " datagrams matched, " + std::to_string(replies) + " replies sent.\n");
      break;
    case TraceLimit::Cut:
      End(ReplayEnding::ReachedLimit,
          "The trace was cut at line " + std::to_string(Trace.LimitLine) + " (\"" +
              Trace.LimitText + "\"): replayed up to the cut, " + std::to_string(Next) +
              " datagrams matched; what the tool sent past it is not checked.\n");
      break;
    case TraceLimit::Unended:
      End(ReplayEnding::ReachedLimit,
          "The trace ends at line " + std::to_string(Trace.LimitLine) +
              " without an outcome (the command had not ended when it was copied): replayed to "
              "its end, " +
              std::to_string(Next) +
              " datagrams matched; what the tool sent past it is not "
              "checked.\n");
      break;
  }
}

void TraceReplay::Impl::Handle(std::string bytes, const udp::endpoint& from,
                               Clock::time_point when) {
  LastHeard = when;
  ReplayEnding ending = ReplayEnding::Playing;
  {
    std::lock_guard lock(Mutex);
    ending = Outcome.Ending;
    if (ending != ReplayEnding::Playing) ++Outcome.Ignored;
  }
  // Only a fully played trace turns into a divergence here; past a cut or an unended trace,
  // nothing recorded says what should follow. The local copy stays PlayedOut, so the first extra
  // datagram also passes through the block below, and later ones reach that block alone.
  if (ending == ReplayEnding::PlayedOut) {
    // More than the trace holds: the replay goes silent from here, as after any difference.
    const std::string last = Trace.Exchanges.empty()
                                 ? std::string(" (it holds none)")
                                 : " (line " + std::to_string(Trace.Exchanges.back().Line) +
                                       Named(Trace.Exchanges.back()) + ")";
    Replies.clear();
    std::lock_guard lock(Mutex);
    End(ReplayEnding::Diverged,
        "The tool sent more than the trace holds: after the trace's last "
        "datagram" +
            last + " it sent " + Shown(bytes, 0) + ".\n");
  }
  if (ending != ReplayEnding::Playing) {
    Log(At(when) + " after the replay's end: " + Shown(bytes, 0) + ", not answered");
    EndWhenQuiet(QuietNeeded);
    return;
  }
  // After a match EndIfPlayedOut leaves Playing as soon as Next reaches the count, which keeps
  // this index in range.
  const RecordedExchange& expected = Trace.Exchanges[Next];
  if (expected.BytesKnown && bytes != expected.Bytes) {
    const std::size_t at = FirstDifference(expected.Bytes, bytes);
    // Replies still waiting from earlier matches are dropped too, since nothing is answered after
    // a difference.
    Replies.clear();
    {
      std::lock_guard lock(Mutex);
      End(ReplayEnding::Diverged,
          "The tool differs from the trace at line " + std::to_string(expected.Line) +
              Named(expected) + ", its datagram " + std::to_string(Next + 1) + " of " +
              std::to_string(Trace.Exchanges.size()) + ":\n  expected " +
              Shown(expected.Bytes, at) + "\n  got      " + Shown(bytes, at) + "\n  " +
              (at < std::min(expected.Bytes.size(), bytes.size())
                   ? "first difference at byte " + std::to_string(at + 1)
                   : "the same bytes up to the shorter one's end") +
              "; nothing more is answered.\n" + HeaderHint(Trace, expected, bytes));
    }
    Log(At(when) + " line " + std::to_string(expected.Line) + "  DIFFERS" + Named(expected));
    QuietNeeded = Config.Quiet;
    EndWhenQuiet(QuietNeeded);
    return;
  }
  // What the trace recorded before this datagram went first in the user's session.
  SendDue(when, true);
  // The queue was just emptied, so it holds one exchange's replies at a time. A reply recorded 20
  // ms after its send is due 20 ms after this datagram's arrival.
  for (const RecordedReply& reply : expected.Replies) {
    Replies.push_back({when + reply.After, reply.Bytes, from});
  }
  ++Next;
  {
    std::lock_guard lock(Mutex);
    Outcome.Matched = Next;
  }
  Log(At(when) + " line " + std::to_string(expected.Line) + "  matched " +
      std::to_string(bytes.size()) + (expected.Meaning.empty() ? "" : "  " + expected.Meaning) +
      (expected.Refused ? "  (the user's system refused this send: no reply)" : "") +
      (expected.BytesKnown ? "" : "  (the trace kept no bytes of this send: taken as it came)"));
  ArmReplies();
  EndIfPlayedOut();
  if (Next < Trace.Exchanges.size()) {
    WatchForSilence(when);
  } else {
    // The replies still to go, and any wait the user's tool made for one more.
    const milliseconds lastReply =
        expected.Replies.empty()
            ? milliseconds(0)
            : std::chrono::duration_cast<milliseconds>(expected.Replies.back().After);
    // With Quiet at 500 ms, a last reply after 20 ms and a recorded wait of 1000 ms, the tool must
    // stay silent for 1520 ms before the replay is over.
    QuietNeeded = Config.Quiet + lastReply + milliseconds(expected.WaitedMs);
    EndWhenQuiet(QuietNeeded);
  }
}

void TraceReplay::Impl::SendDue(Clock::time_point now, bool all) {
  // Only the front is examined, so replies leave in recorded order even if a later one is due
  // sooner. With all set, due times are ignored.
  while (!Replies.empty() && (all || Replies.front().Due <= now)) {
    std::error_code error;
    Socket.send_to(asio::buffer(Replies.front().Bytes), Replies.front().To, 0, error);
    // Removed before the error is looked at, so a reply that cannot be sent is dropped uncounted
    // and does not hold up the rest.
    Replies.pop_front();
    if (error) continue;  // a tool that has gone away is its own business
    std::lock_guard lock(Mutex);
    ++Outcome.RepliesSent;
  }
}

void TraceReplay::Impl::ArmReplies() {
  // An older wait may still be running here; it finds the queue empty and does nothing.
  if (Replies.empty()) return;
  // Setting the expiry cancels any earlier wait, whose handler then returns on its error. One
  // timer thus serves the whole queue, re-armed by its own handler for the next reply.
  ReplyTimer.expires_at(Replies.front().Due);
  ReplyTimer.async_wait([this](const std::error_code& error) {
    if (error) return;
    SendDue(Clock::now(), false);
    ArmReplies();
  });
}

// Needs a match already made and another exchange to come, as it reads both Next - 1 and Next.
void TraceReplay::Impl::WatchForSilence(Clock::time_point from) {
  const RecordedExchange& last = Trace.Exchanges[Next - 1];
  const RecordedExchange& next = Trace.Exchanges[Next];
  // Datagrams recorded at 1200 ms and 3200 ms give a gap of 2000 ms and a limit of 9000 ms. A time
  // that runs backwards counts as no gap.
  const auto gap = std::chrono::duration_cast<milliseconds>(
      std::chrono::duration<double, std::milli>(std::max(0.0, next.Ms - last.Ms)));
  const milliseconds limit = 2 * gap + kQuietGrace;
  QuietTimer.expires_at(from + limit);
  QuietTimer.async_wait([this, from, gap, limit](const std::error_code& error) {
    // A handler already queued when the timer is set again still arrives without an error; the
    // comparison with LastHeard makes it give way to the newer datagram.
    if (error || LastHeard != from) return;
    const RecordedExchange& expected = Trace.Exchanges[Next];
    Replies.clear();
    {
      std::lock_guard lock(Mutex);
      End(ReplayEnding::Diverged,
          "The tool went quiet: it sent " + std::to_string(Next) + " of the trace's " +
              std::to_string(Trace.Exchanges.size()) + " datagrams; the next, at line " +
              std::to_string(expected.Line) + Named(expected) + ", came " + Seconds(gap) +
              " after the one before in the trace, and nothing came for " + Seconds(limit) +
              ".\n  expected " + Shown(expected.Bytes, 0) + "\n");
      // Set at once, without EndWhenQuiet, because the silence has already been waited out.
      Over = true;
    }
    Changed.notify_all();
  });
}

void TraceReplay::Impl::EndWhenQuiet(milliseconds quiet) {
  // Counted from the last datagram, not from now. This shares QuietTimer with WatchForSilence, so
  // arming one cancels the other.
  QuietTimer.expires_at(LastHeard + quiet);
  QuietTimer.async_wait([this, heard = LastHeard](const std::error_code& error) {
    if (error || LastHeard != heard) return;
    {
      std::lock_guard lock(Mutex);
      Over = true;
    }
    Changed.notify_all();
  });
}

TraceReplay::TraceReplay(RecordedTrace trace, ReplayConfig config)
    : State(std::make_unique<Impl>(std::move(trace), std::move(config))) {}

TraceReplay::~TraceReplay() {
  // Joins the thread before State goes: its handlers use the Impl, and destroying a joinable
  // std::thread terminates the program.
  Stop();
}

std::uint16_t TraceReplay::Start() {
  Impl& s = *State;
  if (s.Started) throw std::logic_error("the replay has already been started");
  std::error_code error;
  const asio::ip::address address = asio::ip::make_address(s.Config.Address, error);
  if (error) throw std::invalid_argument("'" + s.Config.Address + "' is not a numeric IP address");
  // A replay plays a user's controller on this computer alone.
  if (!address.is_loopback()) {
    throw std::invalid_argument("'" + s.Config.Address + "' is not a loopback address");
  }
  const udp::endpoint local(address, s.Config.Port);
  s.Socket.open(local.protocol());
  s.Socket.bind(local);
  // With port 0 the system picks one, so the actual port is read back for the caller.
  s.BoundPort = s.Socket.local_endpoint().port();
  s.Started = true;
  s.Began = s.LastHeard = Clock::now();
  // Armed before the thread starts, as run() returns at once when it has no work.
  s.ReceiveNext();
  // A trace with nothing sent in it is played out before the tool comes.
  asio::post(s.Io, [&s] {
    // Runs on the replay's thread like the handlers. For a trace with exchanges it arms nothing:
    // silence is watched only from the first match, so the tool may take any time to begin.
    s.EndIfPlayedOut();
    if (s.Next >= s.Trace.Exchanges.size()) {
      s.QuietNeeded = s.Config.Quiet;
      s.EndWhenQuiet(s.QuietNeeded);
    }
  });
  s.Runner = std::thread([&s] { s.Io.run(); });
  return s.BoundPort;
}

bool TraceReplay::WaitForEnd(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(State->Mutex);
  // The predicate covers an end that came before the call as well as spurious wake-ups; false
  // means the timeout passed first.
  return State->Changed.wait_for(lock, timeout, [this] { return State->Over; });
}

void TraceReplay::Stop() {
  Impl& s = *State;
  // The order matters: once the thread is joined no handler runs, so the socket and Next can be
  // used from here. A second call, such as the destructor's, finds nothing to join and ignores a
  // failed close.
  s.Io.stop();
  if (s.Runner.joinable()) s.Runner.join();
  std::error_code ignored;
  s.Socket.close(ignored);
  std::lock_guard lock(s.Mutex);
  // An ending already reached is kept, and a replay that was never started stays at Playing.
  if (s.Outcome.Ending == ReplayEnding::Playing && s.Started) {
    const std::size_t next = s.Next;
    s.End(ReplayEnding::Stopped,
          next < s.Trace.Exchanges.size()
              ? "The replay was stopped with the tool at datagram " + std::to_string(next + 1) +
                    " of the trace's " + std::to_string(s.Trace.Exchanges.size()) + " (line " +
                    std::to_string(s.Trace.Exchanges[next].Line) + Named(s.Trace.Exchanges[next]) +
                    "), " + std::to_string(next) + " matched.\n"
              : "The replay was stopped.\n");
  }
}

ReplayResult TraceReplay::Result() const {
  // Returns a copy made under the lock, so it can be called while the replay is still running.
  std::lock_guard lock(State->Mutex);
  return State->Outcome;
}

}  // namespace qnf::sim
