#include "simulator/ControllerSimulator.h"

#include <algorithm>
#include <asio.hpp>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "simulator/ControllerCommands.h"

namespace qnf::sim {
namespace {

using asio::ip::udp;

// Large enough for any UDP datagram, so nothing a tool sends is cut.
constexpr std::size_t kReceiveCapacity = 65536;

// The unsolicited datagram: one byte that is neither a reply's '.' nor a nibble character.
constexpr std::string_view kUnsolicitedDatagram = "!";
constexpr char kOversizeFill = '*';
constexpr char kNotTerminator = '!';
// Garbage bytes: high bytes and no '.', so no reply check can mistake them for an answer.
constexpr std::array<char, 4> kGarbagePattern{'\xA5', '\x5A', '\xC3', '\xF0'};
constexpr std::size_t kGarbageWhenNoReply = 4;

// How soon to try again when the port cannot be bound as the controller comes back.
constexpr int kRebindRetryMs = 50;

using Clock = std::chrono::steady_clock;

struct Delivery {
  std::string Datagram;  // empty: nothing but an extra datagram, if any
  int DelayMs = 0;
  bool FromOtherPort = false;
  bool Extra = false;
  int ExtraDelayMs = 0;
  int PowerOffs = 0;  // how often the controller had been off when it was composed
};

bool Hits(const Fault& fault, const Answer& answer) {
  return answer.Occurrence > 0 && fault.Kind == answer.Kind &&
         (fault.Occurrence == 0 || fault.Occurrence == answer.Occurrence);
}

// What the application answers once back: as configured, or the version it ran before raised.
std::string VersionReplyAfterUpdate(const PowerCycle& cycle, const std::string& before) {
  return cycle.VersionReply.empty() ? RaisedVersionReply(before) : cycle.VersionReply;
}

// Refuses what no power cycle can be, before the simulator starts.
const SimulatorConfig& CheckedConfig(const SimulatorConfig& config) {
  if (!config.PowerCycleAfterUpdate) return config;
  const PowerCycle& cycle = *config.PowerCycleAfterUpdate;
  if (cycle.BootLoaderFor.count() < 0 || cycle.OffFor.count() < 0) {
    throw std::invalid_argument("a power cycle takes no negative times");
  }
  VersionReplyAfterUpdate(cycle, config.VersionReply);
  return config;
}

}  // namespace

struct ControllerSimulator::Impl {
  explicit Impl(SimulatorConfig config) : Config(std::move(config)), Board(CheckedConfig(Config)) {}

  void ReceiveNext();
  void Handle(std::string bytes, const udp::endpoint& from, Clock::time_point when);
  Delivery Compose(const Answer& answer);  // under Mutex
  void Deliver(const Delivery& delivery, const udp::endpoint& to);
  void After(int ms, std::function<void()> action);
  void Send(bool fromOtherPort, std::string_view datagram, const udp::endpoint& to);

  // The power cycle, all on the simulator's thread. The first four are called under Mutex, so
  // that whoever sees a phase also finds the port opened or closed for it.
  std::optional<Clock::time_point> NextPowerChange() const;
  PowerChange EnterPhase(PowerPhase phase, Clock::time_point when);
  std::vector<PowerChange> AdvancePower(Clock::time_point now);
  void MatchPortToPower();
  void Entered(const std::vector<PowerChange>& changes);
  void OnPowerTimer();

  const SimulatorConfig Config;
  asio::io_context Io;
  udp::socket Socket{Io};
  udp::socket OtherSocket{Io};
  udp::endpoint Local;
  udp::endpoint Sender;
  std::vector<char> Buffer = std::vector<char>(kReceiveCapacity);
  asio::steady_timer PowerTimer{Io};
  std::thread Runner;
  bool Started = false;
  std::uint16_t BoundPort = 0;
  int PortOpenings = 0;

  mutable std::mutex Mutex;
  mutable std::condition_variable Changed;  // the trace has grown or the power cycle moved on
  Controller Board;
  std::vector<TraceEntry> Trace;
  SimulatorCounts Counts;
  PowerPhase Phase = PowerPhase::On;
  std::vector<PowerChange> PowerChanges;
  // Written under Mutex, but only ever on the simulator's thread, which reads it freely.
  int PowerOffs = 0;
};

void ControllerSimulator::Impl::ReceiveNext() {
  // A completion of the socket as it was before a power cycle belongs to nobody: the one
  // opened since receives on its own.
  Socket.async_receive_from(
      asio::buffer(Buffer), Sender,
      [this, opening = PortOpenings](const std::error_code& error, std::size_t length) {
        const auto when = Clock::now();
        if (error == asio::error::operation_aborted || opening != PortOpenings) return;
        // Other errors (an ICMP report of an earlier send, for one) do not end the
        // controller's life.
        if (!error) Handle(std::string(Buffer.data(), length), Sender, when);
        // Closed by a power-off in Handle, or opened afresh by the power coming back there,
        // which receives on its own.
        if (Socket.is_open() && opening == PortOpenings) ReceiveNext();
      });
}

void ControllerSimulator::Impl::Handle(std::string bytes, const udp::endpoint& from,
                                       Clock::time_point when) {
  TraceEntry entry{when, from.address().to_string(), from.port(), CommandKind::Unknown,
                   std::move(bytes)};
  Delivery delivery;
  std::vector<PowerChange> before;
  std::optional<PowerChange> ended;
  {
    std::lock_guard lock(Mutex);
    // The timer may not have run yet for a change that is already due.
    before = AdvancePower(when);
    entry.Phase = Phase;
    if (Phase == PowerPhase::Off) {
      // Nobody hears it: nothing answers and no fault counts it.
      entry.Kind = ClassifyCommand(entry.Bytes, false);
    } else {
      const Answer answer = Board.Receive(entry.Bytes);
      entry.Kind = answer.Kind;
      delivery = Compose(answer);
      delivery.PowerOffs = PowerOffs;
      if ((Phase == PowerPhase::On || Phase == PowerPhase::Back) &&
          answer.Kind == CommandKind::Finish && Board.EveryMcuFinished()) {
        ended = EnterPhase(PowerPhase::UpdateEnded, when);
      }
    }
    Trace.push_back(entry);
    ++Counts.DatagramsReceived;
    ++Counts.ByKind[static_cast<std::size_t>(entry.Kind)];
  }
  Changed.notify_all();
  Entered(before);
  if (Config.OnDatagram) Config.OnDatagram(entry);
  Deliver(delivery, from);
  // After the finish's reply, so that even a controller turned off at once sends it.
  if (ended) Entered({*ended});
}

Delivery ControllerSimulator::Impl::Compose(const Answer& answer) {
  Delivery delivery;
  if (!answer.Heard) return delivery;
  std::optional<std::string> reply = answer.Reply;
  std::size_t padTo = 0;
  for (const Fault& fault : Config.Faults) {
    if (!Hits(fault, answer)) continue;
    ++Counts.FaultsApplied;
    switch (fault.Action) {
      case FaultAction::NoReply:
        reply.reset();
        break;
      case FaultAction::WrongChecksum:
        break;  // the board has already reported the wrong value
      case FaultAction::WrongLength:
        if (reply) {
          const int change = fault.Parameter != 0 ? fault.Parameter : 1;
          if (change > 0) {
            reply->append(static_cast<std::size_t>(change), kReplyEnd);
          } else {
            reply->resize(reply->size() - std::min(reply->size(), std::size_t(-change)));
          }
        }
        break;
      case FaultAction::NoTerminator:
        if (reply && !reply->empty()) reply->back() = kNotTerminator;
        break;
      case FaultAction::Garbage: {
        std::size_t length = fault.Parameter > 0        ? static_cast<std::size_t>(fault.Parameter)
                             : reply && !reply->empty() ? reply->size()
                                                        : kGarbageWhenNoReply;
        reply.emplace();
        for (std::size_t i = 0; i < length; ++i) {
          reply->push_back(kGarbagePattern[i % kGarbagePattern.size()]);
        }
        break;
      }
      case FaultAction::Delay:
        delivery.DelayMs += std::max(fault.Parameter, 0);
        break;
      case FaultAction::ExtraDatagram:
        delivery.Extra = true;
        delivery.ExtraDelayMs = std::max(fault.Parameter, 0);
        break;
      case FaultAction::Oversized:
        padTo = fault.Parameter > 0
                    ? std::min(static_cast<std::size_t>(fault.Parameter), kMaxOversizedDatagram)
                    : kMaxOversizedDatagram;
        break;
      case FaultAction::OtherSourcePort:
        delivery.FromOtherPort = true;
        break;
    }
  }
  if (Config.Echo) delivery.Datagram = answer.Echo;
  if (reply) delivery.Datagram += *reply;
  if (delivery.Datagram.size() < padTo) {
    delivery.Datagram.append(padTo - delivery.Datagram.size(), kOversizeFill);
  }
  return delivery;
}

void ControllerSimulator::Impl::Deliver(const Delivery& delivery, const udp::endpoint& to) {
  // A reply still on its way when the power goes off never leaves.
  auto send = [this, delivery, to] {
    if (PowerOffs != delivery.PowerOffs) return;
    if (!delivery.Datagram.empty()) Send(delivery.FromOtherPort, delivery.Datagram, to);
    if (delivery.Extra) {
      After(delivery.ExtraDelayMs, [this, to, offs = delivery.PowerOffs] {
        if (PowerOffs == offs) Send(false, kUnsolicitedDatagram, to);
      });
    }
  };
  After(delivery.DelayMs, std::move(send));
}

void ControllerSimulator::Impl::After(int ms, std::function<void()> action) {
  if (ms <= 0) {
    action();
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(Io, std::chrono::milliseconds(ms));
  timer->async_wait([timer, action = std::move(action)](const std::error_code& error) {
    if (!error) action();
  });
}

void ControllerSimulator::Impl::Send(bool fromOtherPort, std::string_view datagram,
                                     const udp::endpoint& to) {
  std::error_code error;
  (fromOtherPort ? OtherSocket : Socket).send_to(asio::buffer(datagram), to, 0, error);
  if (error) return;  // a peer that has gone away is the tool's business, not the controller's
  std::lock_guard lock(Mutex);
  ++Counts.DatagramsSent;
}

std::optional<Clock::time_point> ControllerSimulator::Impl::NextPowerChange() const {
  if (!Config.PowerCycleAfterUpdate || PowerChanges.empty()) return std::nullopt;
  const PowerCycle& cycle = *Config.PowerCycleAfterUpdate;
  const Clock::time_point since = PowerChanges.back().Time;
  if (Phase == PowerPhase::UpdateEnded) return since + cycle.BootLoaderFor;
  if (Phase == PowerPhase::Off && cycle.OffFor != kOffForEver) return since + cycle.OffFor;
  return std::nullopt;
}

PowerChange ControllerSimulator::Impl::EnterPhase(PowerPhase phase, Clock::time_point when) {
  Phase = phase;
  PowerChanges.push_back(
      {phase, when, phase == PowerPhase::Back ? Board.CurrentVersionReply() : std::string()});
  return PowerChanges.back();
}

// Each change is dated when it was due, not when the timer or a datagram noticed it, so that a
// test can hold the trace against the configured times.
std::vector<PowerChange> ControllerSimulator::Impl::AdvancePower(Clock::time_point now) {
  std::vector<PowerChange> changes;
  for (std::optional<Clock::time_point> due = NextPowerChange(); due && *due <= now;
       due = NextPowerChange()) {
    if (Phase == PowerPhase::UpdateEnded) {
      ++PowerOffs;
      changes.push_back(EnterPhase(PowerPhase::Off, *due));
    } else {
      Board.PowerOn(
          VersionReplyAfterUpdate(*Config.PowerCycleAfterUpdate, Board.CurrentVersionReply()));
      changes.push_back(EnterPhase(PowerPhase::Back, *due));
    }
  }
  if (!changes.empty()) MatchPortToPower();
  return changes;
}

void ControllerSimulator::Impl::Entered(const std::vector<PowerChange>& changes) {
  if (changes.empty()) return;
  Changed.notify_all();
  std::optional<Clock::time_point> due;
  {
    std::lock_guard lock(Mutex);
    due = NextPowerChange();
  }
  if (due) {
    PowerTimer.expires_at(*due);
    PowerTimer.async_wait([this](const std::error_code& error) {
      if (!error) OnPowerTimer();
    });
  }
  if (Config.OnPowerChange) {
    for (const PowerChange& change : changes) Config.OnPowerChange(change);
  }
}

void ControllerSimulator::Impl::OnPowerTimer() {
  std::vector<PowerChange> changes;
  {
    std::lock_guard lock(Mutex);
    changes = AdvancePower(Clock::now());
  }
  Entered(changes);
}

void ControllerSimulator::Impl::MatchPortToPower() {
  const bool open = Phase != PowerPhase::Off || !Config.PowerCycleAfterUpdate->PortClosedWhileOff;
  if (open == Socket.is_open()) return;
  std::error_code error;
  if (!open) {
    Socket.close(error);
    return;
  }
  Socket.open(Local.protocol(), error);
  if (!error) Socket.bind(Local, error);
  if (error) {
    // Something else took the port while the controller was off; it is the controller's port,
    // so keep trying for it.
    std::error_code ignored;
    Socket.close(ignored);
    After(kRebindRetryMs, [this] {
      std::lock_guard lock(Mutex);
      MatchPortToPower();
    });
    return;
  }
  ++PortOpenings;
  ReceiveNext();
}

ControllerSimulator::ControllerSimulator(SimulatorConfig config)
    : State(std::make_unique<Impl>(std::move(config))) {}

ControllerSimulator::~ControllerSimulator() {
  Stop();
}

std::uint16_t ControllerSimulator::Start() {
  Impl& s = *State;
  if (s.Started) throw std::logic_error("the simulator has already been started");
  std::error_code error;
  const asio::ip::address address = asio::ip::make_address(s.Config.Address, error);
  if (error) {
    throw std::invalid_argument("'" + s.Config.Address + "' is not a numeric IP address");
  }
  if (!address.is_loopback() && !s.Config.AllowNonLoopback) {
    throw std::invalid_argument("'" + s.Config.Address + "' is not a loopback address");
  }
  const udp::endpoint local(address, s.Config.Port);
  s.Socket.open(local.protocol());
  s.Socket.bind(local);
  s.OtherSocket.open(local.protocol());
  s.OtherSocket.bind(udp::endpoint(address, 0));
  s.BoundPort = s.Socket.local_endpoint().port();
  s.Local = udp::endpoint(address, s.BoundPort);
  s.Started = true;
  s.ReceiveNext();
  s.Runner = std::thread([&s] { s.Io.run(); });
  return s.BoundPort;
}

void ControllerSimulator::Stop() {
  Impl& s = *State;
  s.Io.stop();
  if (s.Runner.joinable()) s.Runner.join();
  std::error_code ignored;
  s.Socket.close(ignored);
  s.OtherSocket.close(ignored);
}

std::uint16_t ControllerSimulator::Port() const {
  return State->BoundPort;
}

const SimulatorConfig& ControllerSimulator::Config() const {
  return State->Config;
}

std::vector<TraceEntry> ControllerSimulator::Trace() const {
  std::lock_guard lock(State->Mutex);
  return State->Trace;
}

bool ControllerSimulator::WaitForTrace(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(State->Mutex);
  return State->Changed.wait_for(lock, timeout, [&] { return State->Trace.size() >= count; });
}

PowerPhase ControllerSimulator::Phase() const {
  std::lock_guard lock(State->Mutex);
  return State->Phase;
}

std::vector<PowerChange> ControllerSimulator::PowerChanges() const {
  std::lock_guard lock(State->Mutex);
  return State->PowerChanges;
}

bool ControllerSimulator::WaitForPhase(PowerPhase phase, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(State->Mutex);
  return State->Changed.wait_for(lock, timeout, [&] { return State->Phase == phase; });
}

SimulatorCounts ControllerSimulator::Counts() const {
  std::lock_guard lock(State->Mutex);
  return State->Counts;
}

McuStatus ControllerSimulator::Mcu(int mcu) const {
  std::lock_guard lock(State->Mutex);
  return State->Board.Status(mcu);
}

std::vector<std::uint8_t> ControllerSimulator::Flash(int mcu) const {
  std::lock_guard lock(State->Mutex);
  return State->Board.Flash(mcu);
}

bool ControllerSimulator::DongleReady() const {
  std::lock_guard lock(State->Mutex);
  return State->Board.DongleReady();
}

}  // namespace qnf::sim
