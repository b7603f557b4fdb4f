#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ChildProcess.h"

namespace qnf::driver {

// One datagram the simulator received, from a line of its log.
struct TReceived {
  double Seconds = 0;  // since the simulator started
  std::string Kind;    // "block", "version", "at-setup", ...
  std::size_t Length = 0;
};

// controller-sim.exe on 127.0.0.1 at the tool's port, started with a test's own options; its
// log and its flash are kept in `folder`.
class TSimulator {
 public:
  TSimulator(const std::filesystem::path& program, const std::filesystem::path& folder,
             const std::vector<std::wstring>& options);

  // Stops it as Ctrl+C does, so that it prints its summary and saves its flash.
  void Stop();
  std::string Log() const;
  std::vector<TReceived> Received() const;
  // MCU `mcu`'s flash as saved at the stop.
  std::vector<std::uint8_t> Flash(int mcu = 1) const;

 private:
  std::filesystem::path Folder;
  std::filesystem::path LogPath;
  std::unique_ptr<TChildProcess> Process;
};

}  // namespace qnf::driver
