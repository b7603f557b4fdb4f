#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnf::sim::test {

// How long the tests wait for an answer, and how long a silence must last to count as one.
inline constexpr std::chrono::milliseconds kReplyWait{500};
inline constexpr std::chrono::milliseconds kSilence{200};

inline constexpr const char* kLoopback = "127.0.0.1";

// The tool's side of the wire, reduced to a plain socket: one datagram out, one in.
class UdpPeer {
 public:
  explicit UdpPeer(std::uint16_t controllerPort)
      : Socket(Io, asio::ip::udp::endpoint(asio::ip::make_address(kLoopback), 0)),
        Controller(asio::ip::make_address(kLoopback), controllerPort) {}

  void Send(std::string_view bytes) { Socket.send_to(asio::buffer(bytes), Controller); }

  // One datagram, or nothing within `wait`.
  std::optional<std::string> Receive(std::chrono::milliseconds wait = kReplyWait) {
    std::optional<std::string> datagram;
    Socket.async_receive_from(asio::buffer(Buffer), LastSender,
                              [&](const std::error_code& error, std::size_t length) {
                                if (!error) datagram.emplace(Buffer.data(), length);
                              });
    Io.restart();
    Io.run_for(wait);
    if (!Io.stopped()) {
      Socket.cancel();
      Io.restart();
      Io.run();
    }
    return datagram;
  }

  std::optional<std::string> Exchange(std::string_view bytes,
                                      std::chrono::milliseconds wait = kReplyWait) {
    Send(bytes);
    return Receive(wait);
  }

  std::uint16_t LocalPort() const { return Socket.local_endpoint().port(); }
  // The source of the datagram last received.
  asio::ip::udp::endpoint LastSender;

 private:
  asio::io_context Io;
  asio::ip::udp::socket Socket;
  asio::ip::udp::endpoint Controller;
  std::vector<char> Buffer = std::vector<char>(65536);
};

// The nibble characters of a block, written here independently of the simulator.
inline std::string NibbleText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    text += static_cast<char>(0x30 + (b >> 4));
    text += static_cast<char>(0x30 + (b & 0x0F));
  }
  return text;
}

}  // namespace qnf::sim::test
