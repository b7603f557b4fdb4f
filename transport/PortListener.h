#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// What a port tells of its traffic as it happens, for whoever owns the port and keeps its trace:
// the port itself keeps nothing. Called on the thread that uses the port.
class TPortListener {
 public:
  virtual void PortOpened(std::string_view peer) = 0;
  virtual void PortClosed() = 0;
  virtual void DatagramSent(std::span<const std::uint8_t> datagram) = 0;
  // A send the system refused: the bytes that did not go, and why.
  virtual void DatagramNotSent(std::span<const std::uint8_t> datagram, std::string_view reason) = 0;
  virtual void DatagramReceived(std::span<const std::uint8_t> datagram) = 0;
  // Taken off the socket unread.
  virtual void DatagramDropped(std::span<const std::uint8_t> datagram) = 0;
  virtual void ReadTimedOut(std::uint32_t timeoutMs) = 0;

 protected:
  ~TPortListener() = default;
};
