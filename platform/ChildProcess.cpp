#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace qnf {
namespace {

// How often a wait looks whether the child has ended: short beside any wait that matters here.
constexpr std::chrono::milliseconds kPollInterval{10};
// The descriptors below this one are the child's standard input, output and error.
constexpr int kFirstInherited = 3;

int StatusOf(int waited) {
  if (WIFEXITED(waited)) return WEXITSTATUS(waited);
  // As a shell reports a program a signal ended.
  return WIFSIGNALED(waited) ? 128 + WTERMSIG(waited) : -1;
}

}  // namespace

std::optional<TChildProcess> TChildProcess::Start(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments,
                                                  const std::filesystem::path& out,
                                                  const std::filesystem::path& err,
                                                  std::string& why) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The command's socket and trace file stay this process's: a child that held the socket would
  // keep its port, and one that held the trace would keep it open past the command.
  posix_spawn_file_actions_addclosefrom_np(&actions, kFirstInherited);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    why = std::system_category().message(error);
    return std::nullopt;
  }
  return TChildProcess(pid);
}

TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : Handle(other.Handle), Status(other.Status) {
  other.Handle = kEnded;
}

TChildProcess::~TChildProcess() {
  if (Handle != kEnded) Kill();
}

std::optional<int> TChildProcess::WaitFor(std::chrono::milliseconds limit) {
  if (Handle == kEnded) return Status;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int waited = 0;
    const pid_t pid = waitpid(static_cast<pid_t>(Handle), &waited, WNOHANG);
    if (pid == static_cast<pid_t>(Handle)) {
      Handle = kEnded;
      Status = StatusOf(waited);
      return Status;
    }
    if (pid < 0 && errno != EINTR) {
      // Not ours to wait for any more: nothing more can be known of it.
      Handle = kEnded;
      Status = -1;
      return Status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

int TChildProcess::Kill() {
  if (Handle == kEnded) return Status;
  kill(static_cast<pid_t>(Handle), SIGKILL);
  int waited = 0;
  while (waitpid(static_cast<pid_t>(Handle), &waited, 0) < 0 && errno == EINTR) {
  }
  Handle = kEnded;
  Status = StatusOf(waited);
  return Status;
}

std::filesystem::path RunningProgramFolder() {
  std::error_code unknown;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", unknown);
  return unknown ? std::filesystem::path() : self.parent_path();
}

}  // namespace qnf
