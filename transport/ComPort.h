#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace asio {
class io_context;
}
class TPortListener;

// The largest datagram the receive path holds whole. An echoing link answers the longest block
// command (2048 characters) with 2057 bytes; a longer datagram is cut to this size.
inline constexpr std::size_t kReceiveCapacity = 4096;

// The controller's address as the dongle and the controller ship: the port's initial host and the
// initial text of the address box.
inline constexpr std::string_view kDefaultControllerAddress = "192.168.4.1";

// The controller's UDP port.
inline constexpr std::uint16_t kControllerPort = 11880;

// True when `host` ends in a port ("127.0.0.1:11880", "controller:80"): a single colon followed by
// digits alone. The port is always the controller's, so Open refuses such a host as a name that
// resolves to nothing, before any lookup, on every system alike; some resolvers would otherwise
// take the port and quietly talk to it. Two colons or more make no port ("fe80::1").
constexpr bool CarriesPort(std::string_view host) {
  const auto colon = host.find(':');
  if (colon == std::string_view::npos || host.find(':', colon + 1) != std::string_view::npos ||
      colon + 1 == host.size()) {
    return false;
  }
  for (const char c : host.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An address as the person gave it, without the spaces, tabs and line breaks that a paste brings
// along before or after it: no name or address has them there.
constexpr std::string_view TrimmedAddress(std::string_view address) {
  constexpr std::string_view kAround = " \t\r\n\v\f";
  const auto first = address.find_first_not_of(kAround);
  if (first == std::string_view::npos) return {};
  return address.substr(first, address.find_last_not_of(kAround) - first + 1);
}

// True for the failures of a name's lookup that mean the name gave no address: no such name, no
// address for it, or no name server to ask (as on a computer without a network).
bool IsUnknownName(const std::error_code& error);

// How long a Write waits for room in the system's send buffer when its owner has set no other.
inline constexpr std::uint32_t kDefaultTimeoutMs = 1000;

// The operations of a serial port, carried over UDP: each Write is one datagram to the
// controller, each Read takes one datagram from it. Socket failures are thrown as
// std::system_error carrying the system's description; silence is not a failure. A port is used by
// one thread at a time; only Abort may be called from another. Each engine owns one: there is no
// port shared between them.
class TCOMPort {
 public:
  // `listener`, when given, hears of every datagram and every open and close.
  explicit TCOMPort(TPortListener* listener = nullptr);
  ~TCOMPort();
  TCOMPort(const TCOMPort&) = delete;
  TCOMPort& operator=(const TCOMPort&) = delete;

  std::string Host;  // an IPv4 address or a host name, resolved at Open
  std::uint16_t Port = kControllerPort;
  std::uint32_t SendTimeout = kDefaultTimeoutMs;  // milliseconds a Write waits for room

  // Makes a new endpoint connected to (Host, Port); closes an open one first.
  bool Open();
  void Close();
  bool Enabled() const { return Endpoint != nullptr; }

  // Sends the first Count bytes of Buf as one datagram. When the system cannot take it at once,
  // waits up to SendTimeout ms for room before giving it up as lost on the way.
  std::uint32_t Write(std::span<const std::uint8_t> Buf, std::int32_t Count);
  // Waits up to TimeoutMs for one datagram and copies it to the front of Buf; returns its
  // length, 0 on silence. Count is not consulted: callers pass small numbers and expect whole
  // replies. At most min(Buf.size(), kReceiveCapacity) bytes are stored.
  std::uint32_t Read(std::span<std::uint8_t> Buf, std::int32_t Count, std::uint32_t TimeoutMs);

  // The rest of a serial port's operations, so that the port reads as one; nothing calls them.
  std::int32_t InQueCount() const;   // 4096 while open, -1 while closed
  std::int32_t OutQueCount() const;  // 0 while open, -1 while closed
  void PurgeOut() {}                 // nothing waits to go out: every Write sends at once
  // Drops at most one datagram that is already waiting, without waiting.
  void PurgeIn();

  // From any thread: the wait in progress, and every Open, Write and Read until ClearAbort,
  // end with ECommandStopped.
  void Abort();
  void ClearAbort();

  // The local port of the open endpoint, 0 when closed.
  std::uint16_t LocalPort() const;

 private:
  struct UDPEndpoint;
  // Runs the io_context until `ready` or the deadline; false when the deadline passed.
  bool RunUntil(const bool& ready, std::chrono::steady_clock::time_point deadline);
  void ThrowIfAborting() const;

  TPortListener* Listener;
  std::unique_ptr<asio::io_context> Io;
  std::unique_ptr<UDPEndpoint> Endpoint;
  std::atomic<bool> Aborting{false};
  std::array<std::uint8_t, kReceiveCapacity> ReceiveArea{};
};
