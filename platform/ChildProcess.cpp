#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

extern char** environ;

namespace qnf {
namespace {

// How often a wait looks whether the child has ended: short beside any wait that matters here.
constexpr std::chrono::milliseconds kPollInterval{10};
// The first descriptor past the child's standard input, output and error: where it reports a
// failed exec.
constexpr int kReportDescriptor = 3;

int StatusOf(int waited) {
  if (WIFEXITED(waited)) return WEXITSTATUS(waited);
  // As a shell reports a program a signal ended.
  return WIFSIGNALED(waited) ? 128 + WTERMSIG(waited) : -1;
}

// The status of a child that could not become the program.
constexpr int kNotStarted = 127;

// Opens `file` as the child's descriptor `target`.
bool OpenAs(const char* file, int flags, int target) {
  const int opened = open(file, flags, 0600);
  if (opened < 0) return false;
  if (opened == target) return true;
  const bool moved = dup2(opened, target) == target;
  close(opened);
  return moved;
}

// In the child between fork and exec: system calls only. A child outlives no parent: killed when
// the thread that forked it ends, and so when this process ends, however it ends (SIGKILL too).
// Its signal mask is cleared, as this process may block the signals that end it.
[[noreturn]] void StartChild(const char* program, char* const* argv, const char* out,
                             const char* err, pid_t parent, int report) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent ended before the line above took hold: the signal will never come.
  if (getppid() != parent) _exit(kNotStarted);
  if (report != kReportDescriptor) {
    if (dup2(report, kReportDescriptor) != kReportDescriptor) _exit(kNotStarted);
    fcntl(kReportDescriptor, F_SETFD, FD_CLOEXEC);
  }
  if (OpenAs("/dev/null", O_RDONLY, STDIN_FILENO) &&
      OpenAs(out, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO) &&
      OpenAs(err, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO)) {
    // The command's socket and trace file stay this process's: a child that held the socket would
    // keep its port, and one that held the trace would keep it open past the command.
    close_range(kReportDescriptor + 1, ~0U, 0);
    execve(program, argv, environ);
  }
  const int error = errno;
  [[maybe_unused]] const ssize_t written = write(kReportDescriptor, &error, sizeof error);
  _exit(kNotStarted);
}

}  // namespace

std::optional<TChildProcess> TChildProcess::Start(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments,
                                                  const std::filesystem::path& out,
                                                  const std::filesystem::path& err,
                                                  std::string& why) {
  // Everything the child needs is made before the fork: between the fork and the exec it may only
  // make system calls, as another thread of ours may hold the allocator's lock.
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The child writes the errno of a failed exec here; a successful exec closes it unwritten.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    why = std::system_category().message(errno);
    return std::nullopt;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) StartChild(argv.front(), argv.data(), out.c_str(), err.c_str(), parent, report[1]);
  const int forkError = errno;
  close(report[1]);
  if (pid < 0) {
    why = std::system_category().message(forkError);
    close(report[0]);
    return std::nullopt;
  }
  int error = 0;
  ssize_t got = 0;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  TChildProcess child(pid);
  if (got == sizeof error) {
    child.Kill();  // reaps the child that could not become the program
    why = std::system_category().message(error);
    return std::nullopt;
  }
  return child;
}

TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : Handle(other.Handle), Job(other.Job), Status(other.Status) {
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

std::optional<std::filesystem::path> ProgramOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  const std::string_view folders = path;
  for (std::size_t from = 0; from <= folders.size();) {
    const std::size_t colon = std::min(folders.find(':', from), folders.size());
    // An empty entry is the current folder, as a shell reads it.
    const std::string_view folder = folders.substr(from, colon - from);
    std::filesystem::path candidate = folder.empty() ? "." : std::filesystem::path(folder);
    candidate /= name;
    std::error_code unknown;
    if (std::filesystem::is_regular_file(candidate, unknown) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    from = colon + 1;
  }
  return std::nullopt;
}

}  // namespace qnf
