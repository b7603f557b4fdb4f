#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/CliProcess.h"

// A program run as a person runs it from a shell: in a folder, with the test's programs first on
// the path. It leads a process group of its own, and whatever is left of the group (a simulator
// a script started in the background) is killed with it, so that nothing outlives the test.
namespace qnf::cli::test {

class GroupProcess {
 public:
  // `argv[0]` is looked up on `path`, which also becomes the program's PATH.
  GroupProcess(const std::vector<std::string>& argv, const std::filesystem::path& folder,
               const std::string& path);
  ~GroupProcess();
  GroupProcess(const GroupProcess&) = delete;
  GroupProcess& operator=(const GroupProcess&) = delete;

  // Waits for the program itself; its exit status, or 128 + the signal that ended it.
  int Wait();
  void Signal(int signal);

  std::string Out() const;
  std::string Err() const;
  // Where standard output goes, to be read as it grows.
  std::filesystem::path OutPath() const { return Outputs / "out"; }

 private:
  std::filesystem::path Outputs;
  pid_t Pid = -1;
  pid_t Group = -1;
};

// The folders of the test's wifiupdate-cli and controller-sim, then the system's path.
std::string ProgramsPath();

// True once the file holds `text`, false when `wait` passed first.
bool WaitForFileText(const std::filesystem::path& file, const std::string& text,
                     std::chrono::milliseconds wait);

}  // namespace qnf::cli::test
