#include "simulator/ControllerSimulator.h"

#include <algorithm>
#include <asio.hpp>
#include <condition_variable>
#include <functional>
#include <mutex>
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

struct Delivery {
  std::string Datagram;  // empty: nothing but an extra datagram, if any
  int DelayMs = 0;
  bool FromOtherPort = false;
  bool Extra = false;
  int ExtraDelayMs = 0;
};

bool Hits(const Fault& fault, const Answer& answer) {
  return answer.Occurrence > 0 && fault.Kind == answer.Kind &&
         (fault.Occurrence == 0 || fault.Occurrence == answer.Occurrence);
}

}  // namespace

struct ControllerSimulator::Impl {
  explicit Impl(SimulatorConfig config) : Config(std::move(config)), Board(Config) {}

  void ReceiveNext();
  void Handle(std::string bytes, const udp::endpoint& from,
              std::chrono::steady_clock::time_point when);
  Delivery Compose(const Answer& answer);  // under Mutex
  void Deliver(const Delivery& delivery, const udp::endpoint& to);
  void After(int ms, std::function<void()> action);
  void Send(bool fromOtherPort, std::string_view datagram, const udp::endpoint& to);

  const SimulatorConfig Config;
  asio::io_context Io;
  udp::socket Socket{Io};
  udp::socket OtherSocket{Io};
  udp::endpoint Sender;
  std::vector<char> Buffer = std::vector<char>(kReceiveCapacity);
  std::thread Runner;
  bool Started = false;
  std::uint16_t BoundPort = 0;

  mutable std::mutex Mutex;
  mutable std::condition_variable TraceGrew;
  Controller Board;
  std::vector<TraceEntry> Trace;
  SimulatorCounts Counts;
};

void ControllerSimulator::Impl::ReceiveNext() {
  Socket.async_receive_from(asio::buffer(Buffer), Sender,
                            [this](const std::error_code& error, std::size_t length) {
                              const auto when = std::chrono::steady_clock::now();
                              if (error == asio::error::operation_aborted) return;
                              // Other errors (an ICMP report of an earlier send, for one) do
                              // not end the controller's life.
                              if (!error) Handle(std::string(Buffer.data(), length), Sender, when);
                              ReceiveNext();
                            });
}

void ControllerSimulator::Impl::Handle(std::string bytes, const udp::endpoint& from,
                                       std::chrono::steady_clock::time_point when) {
  TraceEntry entry{when, from.address().to_string(), from.port(), CommandKind::Unknown,
                   std::move(bytes)};
  Delivery delivery;
  {
    std::lock_guard lock(Mutex);
    const Answer answer = Board.Receive(entry.Bytes);
    entry.Kind = answer.Kind;
    Trace.push_back(entry);
    ++Counts.DatagramsReceived;
    ++Counts.ByKind[static_cast<std::size_t>(answer.Kind)];
    delivery = Compose(answer);
  }
  TraceGrew.notify_all();
  if (Config.OnDatagram) Config.OnDatagram(entry);
  Deliver(delivery, from);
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
  auto send = [this, delivery, to] {
    if (!delivery.Datagram.empty()) Send(delivery.FromOtherPort, delivery.Datagram, to);
    if (delivery.Extra) {
      After(delivery.ExtraDelayMs, [this, to] { Send(false, kUnsolicitedDatagram, to); });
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
  return State->TraceGrew.wait_for(lock, timeout, [&] { return State->Trace.size() >= count; });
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
