#include "transport/ComPort.h"

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <system_error>

#include "transport/CommandStopped.h"
#include "transport/PortListener.h"

struct TCOMPort::UDPEndpoint {
  explicit UDPEndpoint(asio::io_context& io) : Socket(io) {}
  asio::ip::udp::socket Socket;
};

namespace {

[[noreturn]] void RaiseSocketError(const std::error_code& ec) {
  throw std::system_error(ec);
}

// An ICMP "port unreachable" for an earlier datagram surfaces on the next socket call of a
// connected UDP socket, as a refusal (a reset on Windows, outside overlapped calls).
bool IsUnreachableReport(const std::error_code& ec) {
  return ec == asio::error::connection_refused || ec == asio::error::connection_reset;
}

// For a serial-port-like link an unreachable peer is silence, not a failure.
bool IsSilence(const std::error_code& ec) {
  return IsUnreachableReport(ec) || ec == asio::error::would_block;
}

asio::ip::udp::endpoint ResolvePeer(asio::io_context& io, const std::string& host,
                                    std::uint16_t port) {
  // The resolver takes an empty name for this computer; an empty address box names nothing.
  if (host.empty() || CarriesPort(host)) RaiseSocketError(asio::error::host_not_found);
  std::error_code ec;
  const auto address = asio::ip::make_address_v4(host, ec);
  if (!ec) return {address, port};
  asio::ip::udp::resolver resolver(io);
  const auto results = resolver.resolve(asio::ip::udp::v4(), host, std::to_string(port), ec);
  if (ec) RaiseSocketError(ec);
  if (results.empty()) RaiseSocketError(asio::error::host_not_found);
  return *results.begin();
}

// The outcome of one asynchronous socket operation.
struct Completion {
  bool Done = false;
  std::error_code Error;
  std::size_t Bytes = 0;
};

// Runs `io` until `completion` is done, the deadline passes or Abort stops it. An operation still
// pending is cancelled and its handler run before returning: the handler refers to `completion`.
void RunToCompletion(asio::io_context& io, asio::ip::udp::socket& socket, Completion& completion,
                     std::chrono::steady_clock::time_point deadline,
                     const std::atomic<bool>& aborting) {
  io.restart();
  // Abort sets the flag before it stops the context, so a stop that lands between this test and
  // run_until still ends the wait at once.
  if (!aborting) io.run_until(deadline);
  if (completion.Done) return;
  std::error_code ignored;
  socket.cancel(ignored);
  while (!completion.Done) {
    io.restart();
    io.run_one();
  }
}

}  // namespace

bool IsUnknownName(const std::error_code& error) {
  return error == asio::error::host_not_found || error == asio::error::host_not_found_try_again ||
         error == asio::error::no_data;
}

TCOMPort::TCOMPort(TPortListener* listener)
    : Host(kDefaultControllerAddress),
      Listener(listener),
      Io(std::make_unique<asio::io_context>()) {}

TCOMPort::~TCOMPort() = default;

bool TCOMPort::Open() {
  if (Enabled()) Close();
  ThrowIfAborting();
  auto endpoint = std::make_unique<UDPEndpoint>(*Io);
  auto& socket = endpoint->Socket;
  std::error_code ec;
  const auto peer = ResolvePeer(*Io, Host, Port);
  socket.open(asio::ip::udp::v4(), ec);
  if (!ec) socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0), ec);
  if (!ec) socket.connect(peer, ec);
  // Non-blocking so that PurgeIn can look without waiting; reads wait through the io_context.
  if (!ec) socket.non_blocking(true, ec);
  if (ec) RaiseSocketError(ec);
  // The system's receive buffer is left as it is: the link is request and reply, and a smaller
  // buffer would only risk dropping an oversized reply.
  if (!socket.is_open()) return false;
  Endpoint = std::move(endpoint);
  if (Listener)
    Listener->PortOpened(peer.address().to_string() + ":" + std::to_string(peer.port()));
  return true;
}

void TCOMPort::Close() {
  if (!Endpoint) return;
  std::error_code ignored;
  Endpoint->Socket.close(ignored);
  Endpoint.reset();
  if (Listener) Listener->PortClosed();
}

std::uint32_t TCOMPort::Write(std::span<const std::uint8_t> Buf, std::int32_t Count) {
  if (!Endpoint) RaiseSocketError(asio::error::not_connected);
  ThrowIfAborting();
  auto& socket = Endpoint->Socket;
  const auto size =
      std::clamp<std::size_t>(static_cast<std::size_t>(std::max(Count, 0)), 0, Buf.size());
  std::size_t sent = 0;
  const auto send = [&] {
    std::error_code ec;
    sent = socket.send(asio::buffer(Buf.data(), size), 0, ec);
    return ec;
  };
  std::error_code ec = send();
  // The refusal belonged to an earlier datagram; this one has not gone yet.
  if (IsUnreachableReport(ec)) ec = send();
  // A full send buffer drains within moments; dropping the command would turn into a time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SendTimeout);
  while (ec == asio::error::would_block) {
    Completion room;
    socket.async_wait(asio::ip::udp::socket::wait_write, [&room](const std::error_code& error) {
      room.Done = true;
      room.Error = error;
    });
    RunToCompletion(*Io, socket, room, deadline, Aborting);
    ThrowIfAborting();
    if (room.Error) break;
    ec = send();
  }
  if (ec && !IsSilence(ec)) RaiseSocketError(ec);
  if (Listener) {
    if (ec) {
      Listener->DatagramNotSent({Buf.data(), size}, ec.message());
    } else {
      Listener->DatagramSent({Buf.data(), size});
    }
  }
  return static_cast<std::uint32_t>(ec ? 0 : sent);
}

std::uint32_t TCOMPort::Read(std::span<std::uint8_t> Buf, std::int32_t /*Count*/,
                             std::uint32_t TimeoutMs) {
  if (!Endpoint) RaiseSocketError(asio::error::not_connected);
  ThrowIfAborting();
  auto& socket = Endpoint->Socket;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    Completion datagram;
    socket.async_receive(asio::buffer(ReceiveArea),
                         [&datagram](const std::error_code& error, std::size_t bytes) {
                           datagram.Done = true;
                           datagram.Error = error;
                           datagram.Bytes = bytes;
                         });
    RunToCompletion(*Io, socket, datagram, deadline, Aborting);
    ThrowIfAborting();
    if (!datagram.Error) {
      if (Listener) {
        Listener->DatagramReceived(
            {ReceiveArea.data(), std::min(datagram.Bytes, ReceiveArea.size())});
      }
      const auto stored = std::min({datagram.Bytes, Buf.size(), ReceiveArea.size()});
      std::copy_n(ReceiveArea.begin(), stored, Buf.begin());
      return static_cast<std::uint32_t>(stored);
    }
    if (datagram.Error != asio::error::operation_aborted && !IsSilence(datagram.Error)) {
      RaiseSocketError(datagram.Error);
    }
    if (datagram.Error == asio::error::operation_aborted ||
        std::chrono::steady_clock::now() >= deadline) {
      if (Listener) Listener->ReadTimedOut(TimeoutMs);
      return 0;
    }
  }
}

std::int32_t TCOMPort::InQueCount() const {
  return Enabled() ? static_cast<std::int32_t>(kReceiveCapacity) : -1;
}

std::int32_t TCOMPort::OutQueCount() const {
  return Enabled() ? 0 : -1;
}

void TCOMPort::PurgeIn() {
  if (!Endpoint) return;
  std::error_code ec;
  std::size_t dropped = Endpoint->Socket.receive(asio::buffer(ReceiveArea), 0, ec);
  // A pending "port unreachable" is reported in place of the datagram; look once more.
  if (IsUnreachableReport(ec)) dropped = Endpoint->Socket.receive(asio::buffer(ReceiveArea), 0, ec);
  if (ec && !IsSilence(ec)) RaiseSocketError(ec);
  if (!ec && Listener) {
    Listener->DatagramDropped({ReceiveArea.data(), std::min(dropped, ReceiveArea.size())});
  }
}

void TCOMPort::Abort() {
  Aborting = true;
  Io->stop();
}

void TCOMPort::ClearAbort() {
  Aborting = false;
}

void TCOMPort::ThrowIfAborting() const {
  if (Aborting) throw ECommandStopped{};
}

std::uint16_t TCOMPort::LocalPort() const {
  if (!Endpoint) return 0;
  std::error_code ec;
  const auto local = Endpoint->Socket.local_endpoint(ec);
  return ec ? 0 : local.port();
}
