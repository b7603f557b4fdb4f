/*
 * Runs a program in a process group of its own, with its output going to files in a new folder, so
 * that a test can read the output while the program still runs. The constructor starts it, Wait
 * collects its exit status, and the destructor kills whatever is left of the group before it
 * deletes the files. Helpers build the search path and poll a file for a text.
 */
#include "tests/cli/GroupProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace qnf::cli::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 20ms;

// The program a shell would run for `name` with this path.
std::string OnPath(const std::string& name, const std::string& path) {
  if (name.find('/') != std::string::npos) return name;
  // The bound includes path.size() so that an empty last entry is tried too. For "a:b" the entries
  // start at 0 and 2, then from becomes 4 and the loop ends.
  for (std::size_t from = 0; from <= path.size();) {
    const std::size_t colon = std::min(path.find(':', from), path.size());
    const std::filesystem::path candidate =
        std::filesystem::path(path.substr(from, colon - from)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    from = colon + 1;
  }
  return name;
}

}  // namespace

GroupProcess::GroupProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& folder, const std::string& path)
    : Outputs(NewFolder()) {
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  // These pointers lead into the strings of words, which must not change or move until the spawn
  // is done.
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  std::vector<std::string> environment = ProgramEnvironment({"PATH=" + path});
  std::vector<char*> variables;
  for (std::string& variable : environment) variables.push_back(variable.data());
  variables.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (Outputs / "out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (Outputs / "err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Nothing else of the test's: an inherited socket would keep a simulator's port bound.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new group whose id is its own pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  const std::string program = OnPath(words[0], path);
  const int error =
      posix_spawn(&Pid, program.c_str(), &actions, &attributes, pointers.data(), variables.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  Check(error, "posix_spawnp");
  // Kept apart from Pid, which Wait clears: background jobs of a shell can outlive it and must
  // still be killed.
  Group = Pid;
}

GroupProcess::~GroupProcess() {
  // Killing comes first, or the Wait below could block on a program that does not end by itself.
  if (Group > 0) kill(-Group, SIGKILL);
  if (Pid > 0) Wait();
  std::error_code ignored;
  std::filesystem::remove_all(Outputs, ignored);
}

int GroupProcess::Wait() {
  const int status = WaitForExit(Pid);
  // Marks the child as collected, so that the destructor does not wait again and Signal cannot hit
  // a reused pid.
  Pid = -1;
  return status;
}

void GroupProcess::Signal(int signal) {
  // Reaches the program alone, not the rest of its group.
  if (Pid > 0) kill(Pid, signal);
}

std::string GroupProcess::Out() const {
  return ReadFile(Outputs / "out");
}

std::string GroupProcess::Err() const {
  return ReadFile(Outputs / "err");
}

std::string ProgramsPath() {
  const char* system = getenv("PATH");
  // The built programs' folders come first, so they win over installed ones of the same name.
  return std::filesystem::path(QNF_CLI_PROGRAM).parent_path().string() + ":" +
         std::filesystem::path(QNF_SIMULATOR_PROGRAM).parent_path().string() + ":" +
         (system ? system : "/usr/bin:/bin");
}

bool WaitForFileText(const std::filesystem::path& file, const std::string& text,
                     std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (ReadFile(file).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

}  // namespace qnf::cli::test
