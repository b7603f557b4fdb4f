/*
 * Hands each port event straight on to a trace, within the port's own call, and ignores events
 * while no trace is set.
 */
#pragma once

#include <string>

#include "trace/PortTrace.h"
#include "transport/PortListener.h"

// Writes what a port tells of its traffic into a trace, while there is one.
class TPortTraceListener final : public TPortListener {
 public:
  // Not owned: it must be set back to null before the trace is destroyed if the port may still
  // report, and closing the port reports too.
  TPortTrace* Trace = nullptr;

  void PortOpened(std::string_view peer) override {
    if (Trace) Trace->Note("open " + std::string(peer));
  }
  void PortClosed() override {
    if (Trace) Trace->Note("close");
  }
  void DatagramSent(std::span<const std::uint8_t> datagram) override {
    if (Trace) Trace->Sent(datagram);
  }
  void DatagramNotSent(std::span<const std::uint8_t> datagram, std::string_view reason) override {
    if (Trace) Trace->NotSent(datagram, reason);
  }
  void DatagramReceived(std::span<const std::uint8_t> datagram) override {
    if (Trace) Trace->Received(datagram);
  }
  void DatagramDropped(std::span<const std::uint8_t> datagram) override {
    if (Trace) Trace->Dropped(datagram);
  }
  void ReadTimedOut(std::uint32_t timeoutMs) override {
    if (Trace) Trace->TimedOut(timeoutMs);
  }
};
