/*
 * Runs controller-sim as a child process and reads back what it leaves on disk. The constructor
 * spawns it with its output sent to a log file, then polls that log until the listening line shows
 * up. Stop ends and reaps the child, and Summary and Flash then read the log and the flash files,
 * so they have their full content only after Stop. Pid is the state these steps share: -1 means
 * there is no child left to signal or reap. RunProgram uses the same Spawn for a program that is
 * simply run to its end.
 */
#include "bench/ControllerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "transport/ComPort.h"

extern char** environ;

namespace qnf::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kListeningLine = "controller-sim listening on";
constexpr auto kStartWait = 5s;
constexpr auto kStopWait = 10s;
constexpr auto kPollInterval = 10ms;

// The pointers borrow the strings of `argv`, which must stay alive and unchanged until the spawn;
// the closing null is how posix_spawn finds the end.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// An empty `outputPath` leaves the child writing to our own stdout and stderr.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outputPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added: stdout must already be the file when stderr
    // is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid = -1;
  auto args = ArgvOf(argv);
  const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot start " + argv[0]);
  }
  return pid;
}

// A child ended by SIGKILL (9) gives 137, as a shell reports it.
int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ControllerProcess::ControllerProcess(const std::string& program, std::vector<std::string> options,
                                     const std::string& folder, int mcuCount,
                                     const std::string& address)
    : LogPath(folder + "/controller-sim.log"),
      FlashPrefix(folder + "/flash-mcu"),
      McuCount(mcuCount) {
  std::vector<std::string> argv{
      program,        "--address", address, "--port", std::to_string(kControllerPort),
      "--save-flash", FlashPrefix};
  argv.insert(argv.end(), options.begin(), options.end());
  Pid = Spawn(argv, LogPath);

  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  while (Output().find(kListeningLine) == std::string::npos) {
    int status = 0;
    if (waitpid(Pid, &status, WNOHANG) == Pid) {
      // The child is already reaped here, so its number may be reused and must not be signalled
      // again.
      Pid = -1;
      throw std::runtime_error("controller-sim ended at start:\n" + Output());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // A constructor that throws gets no destructor call, so the child has to be ended here.
      Stop();
      throw std::runtime_error("controller-sim did not start listening:\n" + Output());
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

ControllerProcess::~ControllerProcess() {
  Stop();
}

void ControllerProcess::Stop() {
  // Makes a second call, such as the destructor's after an explicit Stop, do nothing.
  if (Pid <= 0) return;
  kill(Pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopWait;
  int status = 0;
  while (waitpid(Pid, &status, WNOHANG) != Pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      // SIGKILL cannot be handled, so a child ended this way writes nothing more.
      kill(Pid, SIGKILL);
      waitpid(Pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  Pid = -1;
}

std::vector<McuSummary> ControllerProcess::Summary() const {
  // "  MCU 1: boot loader, 896 blocks accepted, 0 checksum faults, 0 malformed, 1 finishes, ..."
  static const std::regex line(
      R"(MCU (\d+): [a-z ]+, (\d+) blocks accepted, (\d+) checksum faults, (\d+) malformed, )"
      R"((\d+) finishes, (\d+) aborts)");
  // An MCU without a matching line keeps its zeros.
  std::vector<McuSummary> summary(static_cast<std::size_t>(McuCount));
  const std::string output = Output();
  for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
    const int mcu = std::stoi((*it)[1]);
    if (mcu < 1 || mcu > McuCount) continue;
    // MCU numbers start at 1: the figures of "MCU 2" go to summary[1].
    McuSummary& s = summary[static_cast<std::size_t>(mcu - 1)];
    s.BlocksAccepted = std::stoul((*it)[2]);
    s.ChecksumFaults = std::stoul((*it)[3]);
    s.Malformed = std::stoul((*it)[4]);
    s.Finishes = std::stoul((*it)[5]);
    s.Aborts = std::stoul((*it)[6]);
  }
  return summary;
}

std::vector<std::uint8_t> ControllerProcess::Flash(int mcu) const {
  const std::string bytes = ReadAll(FlashPrefix + std::to_string(mcu) + ".bin");
  return {bytes.begin(), bytes.end()};
}

std::string ControllerProcess::Output() const {
  return ReadAll(LogPath);
}

int RunProgram(const std::vector<std::string>& argv) {
  const pid_t pid = Spawn(argv, "");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal that interrupts the wait is no failure; the wait is simply made again.
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  return ExitStatus(status);
}

}  // namespace qnf::bench
