/*
 * Sends and receives UDP datagrams on the loopback address behind plain blocking calls. receive()
 * starts an asynchronous read and runs the private io_context until the read completes or the wait
 * is over; nothing runs that context between calls. sender() has a meaning once receive() has
 * returned a datagram.
 */
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A bare UDP socket on 127.0.0.1 for tests that look at single datagrams.
class LoopbackPeer {
 public:
  LoopbackPeer() : Socket(Io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0)) {}

  std::uint16_t port() const { return Socket.local_endpoint().port(); }

  void sendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
    Socket.send_to(asio::buffer(bytes),
                   asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), port));
  }

  // The next datagram, or nothing within the wait.
  std::optional<std::vector<std::uint8_t>> receive(
      std::chrono::milliseconds wait = std::chrono::milliseconds(1000)) {
    std::vector<std::uint8_t> data(65536);
    std::optional<std::vector<std::uint8_t>> result;
    Socket.async_receive_from(asio::buffer(data), Sender,
                              [&](const std::error_code& ec, std::size_t n) {
                                if (!ec) result.emplace(data.begin(), data.begin() + n);
                              });
    Io.restart();
    Io.run_for(wait);
    if (!result) {
      // The pending read still refers to the locals data and result, so it is cancelled and its
      // handler run before they go away. A receive that failed ends here too, with nothing
      // returned.
      Socket.cancel();
      Io.restart();
      Io.run();
    }
    return result;
  }

  // Where the last datagram came from.
  asio::ip::udp::endpoint sender() const { return Sender; }

 private:
  asio::io_context Io;
  asio::ip::udp::socket Socket;
  asio::ip::udp::endpoint Sender;
};

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}
