#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "simulator/Controller.h"
#include "simulator/SimulatorConfig.h"

namespace qnf::sim {

struct SimulatorCounts {
  std::size_t DatagramsReceived = 0;
  std::size_t DatagramsSent = 0;  // replies, echoes, extra and oversized datagrams
  std::size_t FaultsApplied = 0;
  std::array<std::size_t, kCommandKindCount> ByKind{};

  std::size_t Of(CommandKind kind) const { return ByKind[static_cast<std::size_t>(kind)]; }
};

// A motor controller on a loopback UDP port, answering on a thread of its own. Configure it
// through the constructor, Start it, talk to it, and read its trace and flash at any time:
// every accessor returns a copy taken under a lock. With a power cycle configured, the port is
// closed while the controller is off (unless told to stay silent instead) and bound again, to
// the same port, when it comes back.
class ControllerSimulator {
 public:
  // Throws std::invalid_argument for a configuration no controller has.
  explicit ControllerSimulator(SimulatorConfig config = {});
  ~ControllerSimulator();
  ControllerSimulator(const ControllerSimulator&) = delete;
  ControllerSimulator& operator=(const ControllerSimulator&) = delete;

  // Binds and starts answering; returns the bound port. Throws std::invalid_argument for an
  // address that is not a numeric loopback address (unless allowed), std::system_error when
  // the bind fails, std::logic_error when called twice.
  std::uint16_t Start();
  // Stops answering and joins the thread; the state stays readable. Safe to call again.
  void Stop();

  std::uint16_t Port() const;
  const SimulatorConfig& Config() const;

  std::vector<TraceEntry> Trace() const;
  // Waits until at least `count` datagrams have been received; false on time-out.
  bool WaitForTrace(std::size_t count, std::chrono::milliseconds timeout) const;
  SimulatorCounts Counts() const;

  // Where the power cycle stands, and the moments it moved on, in order: the update's end, the
  // power going off and coming back, again for each update after it came back.
  PowerPhase Phase() const;
  std::vector<PowerChange> PowerChanges() const;
  // Waits until the controller is in `phase`; false on time-out.
  bool WaitForPhase(PowerPhase phase, std::chrono::milliseconds timeout) const;

  // MCUs count from 1.
  McuStatus Mcu(int mcu) const;
  std::vector<std::uint8_t> Flash(int mcu) const;
  bool DongleReady() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> State;
};

}  // namespace qnf::sim
