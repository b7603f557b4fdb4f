#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The simulated controller as a program of its own (controller-sim), so that the tool's process
// holds nothing but the tool. It binds 127.0.0.1 (or another loopback address) at the tool's
// fixed controller port.
namespace qnf::bench {

struct McuSummary {
  std::size_t BlocksAccepted = 0;
  std::size_t ChecksumFaults = 0;
  std::size_t Malformed = 0;
  std::size_t Finishes = 0;
  std::size_t Aborts = 0;
};

class ControllerProcess {
 public:
  // Starts the program with these options (the address, port and flash file options are added)
  // and waits until it listens; throws std::runtime_error with its output when it does not. It
  // binds `address`, a loopback one, which several controllers side by side tell apart.
  ControllerProcess(const std::string& program, std::vector<std::string> options,
                    const std::string& folder, int mcuCount,
                    const std::string& address = "127.0.0.1");
  ~ControllerProcess();
  ControllerProcess(const ControllerProcess&) = delete;
  ControllerProcess& operator=(const ControllerProcess&) = delete;

  // Ends the program, which then writes its summary and every MCU's flash.
  void Stop();

  std::vector<McuSummary> Summary() const;
  std::vector<std::uint8_t> Flash(int mcu) const;
  std::string Output() const;

 private:
  std::string LogPath;
  std::string FlashPrefix;
  int McuCount;
  pid_t Pid = -1;
};

// Starts a program with its output going to our own; returns its exit status (or 128 + signal).
int RunProgram(const std::vector<std::string>& argv);

}  // namespace qnf::bench
