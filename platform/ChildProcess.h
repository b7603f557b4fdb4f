#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnf {

// Another program run beside this one, its standard output and standard error into files of the
// caller's, read as they grow, so that neither can fill a pipe nobody reads. It inherits nothing
// else of this process's: no socket, no trace file. Destroying a child still running kills it, and
// it never outlives this process, however this one ends: on Linux a parent-death signal, sent when
// the thread that started it ends (so start it from a thread that outlives it), on Windows a job
// object that the system closes with this process. fork and exec in ChildProcess.cpp,
// CreateProcessW in ChildProcessWindows.cpp.
class TChildProcess {
 public:
  // Starts `program` with `arguments` after its name (UTF-8); none and `why` (the system's words)
  // when it cannot be started.
  static std::optional<TChildProcess> Start(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments,
                                            const std::filesystem::path& out,
                                            const std::filesystem::path& err, std::string& why);

  TChildProcess(TChildProcess&& other) noexcept;
  TChildProcess& operator=(TChildProcess&&) = delete;
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  ~TChildProcess();

  // Its exit status once it has ended, or none while it still runs after `limit`.
  std::optional<int> WaitFor(std::chrono::milliseconds limit);
  // Ends it at once and waits for the end; its status is then that of a killed program.
  int Kill();

 private:
  explicit TChildProcess(std::intptr_t handle, std::intptr_t job = 0) : Handle(handle), Job(job) {}
  void CloseJob();

  // A process id, or a Windows process HANDLE; -1 once it has ended and been waited for.
  static constexpr std::intptr_t kEnded = -1;
  std::intptr_t Handle = kEnded;
  // Windows: the job object HANDLE that ends the child with this process; 0: none.
  std::intptr_t Job = 0;
  int Status = 0;
};

// The folder of the running program, where the programs installed beside it are; empty when the
// system does not say.
std::filesystem::path RunningProgramFolder();

// The first program named `name` in the folders of the PATH environment variable, as a shell
// finds it; none when no folder holds one.
std::optional<std::filesystem::path> ProgramOnPath(std::string_view name);

}  // namespace qnf
