#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qnf::driver {

// One argument quoted so that the started program's C runtime splits it back out unchanged.
std::wstring QuotedArgument(std::wstring_view argument);

// A program the driver started. One still running when the object goes is killed, so that no
// test leaves a window or a simulator behind for the next.
class TChildProcess {
 public:
  // Standard output and errors go to `log` when one is named. A console program gets a hidden
  // console of its own, so that a Ctrl+C can reach it alone.
  TChildProcess(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                const std::filesystem::path& log = {});
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  DWORD Id() const { return Info.dwProcessId; }
  // True when it ended within `limit`.
  bool WaitForExit(std::chrono::milliseconds limit) const;
  DWORD ExitCode() const;
  // Ctrl+C typed into its console: a console program stops as a person stops it.
  void SendCtrlC() const;
  void Kill();

 private:
  PROCESS_INFORMATION Info{};
};

}  // namespace qnf::driver
