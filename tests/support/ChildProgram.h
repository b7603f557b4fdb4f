#pragma once

// Programs a test starts beside itself, and where to find them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace qnf::test {

// A program of the test's, its standard output and error into a file (or standard output into a
// pipe); ended with SIGTERM, then SIGKILL, when the object goes, and killed by the system should
// the test's process end first. It never sees the buses of the person running the tests; the
// variables of `setEnv` ("NAME=value") take the place of any of the same name. With `group`, it
// runs in that process group (0: a new one, led by the program), so that whatever it starts in
// turn can be ended with it.
class ChildProgram {
 public:
  ChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& setEnv,
               const std::filesystem::path& log, bool stdoutToPipe = false,
               std::optional<pid_t> group = std::nullopt) {
    // Everything the child needs is made before the fork: after it, only what is safe there.
    const auto replaced = [&setEnv](const std::string& entry) {
      for (const std::string& set : setEnv) {
        if (entry.compare(0, set.find('=') + 1, set, 0, set.find('=') + 1) == 0) return true;
      }
      return entry.starts_with("DBUS_SYSTEM_BUS_ADDRESS=") ||
             entry.starts_with("DBUS_SESSION_BUS_ADDRESS=");
    };
    std::vector<std::string> env;
    for (char** at = environ; *at; ++at) {
      if (!replaced(*at)) env.emplace_back(*at);
    }
    env.insert(env.end(), setEnv.begin(), setEnv.end());
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) throw std::system_error(errno, std::generic_category(), log.string());
    int pipeFds[2] = {-1, -1};
    if (stdoutToPipe && pipe2(pipeFds, O_CLOEXEC) != 0) {
      close(logFd);
      throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    const pid_t parent = getpid();
    Pid = fork();
    if (Pid == 0) {
      if (group) setpgid(0, *group);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(stdoutToPipe ? pipeFds[1] : logFd, STDOUT_FILENO);
      dup2(logFd, STDERR_FILENO);
      const int null = open("/dev/null", O_RDONLY);
      if (null >= 0) dup2(null, STDIN_FILENO);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    const int forkErrno = errno;
    // Set on both sides of the fork, so that it holds whichever runs first.
    if (Pid > 0 && group) setpgid(Pid, *group);
    close(logFd);
    if (stdoutToPipe) {
      close(pipeFds[1]);
      Out = pipeFds[0];
    }
    if (Pid < 0) {
      if (Out >= 0) close(Out);
      throw std::system_error(forkErrno, std::generic_category(), "fork");
    }
  }
  ~ChildProgram() {
    if (Out >= 0) close(Out);
    Stop();
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Ends it and waits for it.
  void Stop() {
    if (Pid <= 0) return;
    kill(Pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(Pid, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Pid = -1;
  }

  pid_t Id() const { return Pid; }

  bool Running() {
    if (Pid <= 0) return false;
    if (waitpid(Pid, nullptr, WNOHANG) == 0) return true;
    Pid = -1;
    return false;
  }

  // The first line the program writes to its standard output (without its line end); nothing
  // when it ends or `wait` passes first.
  std::optional<std::string> FirstLine(std::chrono::milliseconds wait) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (Out >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{Out, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char ch = 0;
      if (read(Out, &ch, 1) != 1) return std::nullopt;
      if (ch == '\n') return line;
      line += ch;
    }
    return std::nullopt;
  }

 private:
  pid_t Pid = -1;
  int Out = -1;
};

// A program on the path or in /usr/bin, by its absolute name; empty when there is none.
inline std::string FindProgram(const std::string& name) {
  std::vector<std::filesystem::path> folders;
  if (const char* path = std::getenv("PATH")) {
    std::istringstream in(path);
    for (std::string folder; std::getline(in, folder, ':');) {
      if (!folder.empty()) folders.emplace_back(folder);
    }
  }
  folders.emplace_back("/usr/bin");
  for (const auto& folder : folders) {
    const auto candidate = folder / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

}  // namespace qnf::test
