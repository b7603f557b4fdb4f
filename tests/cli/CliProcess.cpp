/*
 * Starts the command line program as a child process and gives tests its exit status and output.
 * The constructor sends standard error to a file in a folder of its own, and standard output to a
 * file there or to a pseudo-terminal. For a terminal, a thread collects the output in
 * TerminalOutput, which TerminalLock guards. Wait, or a WaitFor that sees the end, sets Pid to -1
 * and joins that thread, after which the output is complete. The destructor kills a program still
 * running and removes the folder. RunCli wraps all this for programs that end by themselves.
 */
#include "tests/cli/CliProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "tests/support/PrivateUserFolders.h"

extern char** environ;

namespace qnf::cli::test {
namespace {

using namespace std::chrono_literals;

// Every update a test runs leaves its record in the history of the user's state folder: the
// programs started here get a state folder of the test process's own, never the person's.
const PrivateUserFolders kPrivateFolders;

// The pause between two looks in WaitFor and WaitForOutput, so either may overrun its limit by
// about this much.
constexpr auto kPollInterval = 10ms;
// One lock for all CliProcess objects, held just long enough to append to or copy a
// TerminalOutput.
std::mutex TerminalLock;

// What gettext, and the program after it, read its language from.
constexpr std::string_view kLanguageVariables[] = {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG="};

}  // namespace

// Leaves out of the inherited environment the language variables and whatever the caller sets,
// then appends the caller's entries. With LANG=de_DE.UTF-8 in the test's own environment and
// "LANG=fr" added, the program sees only the latter; with nothing added it sees no LANG, and its
// messages don't depend on the machine.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& added) {
  // Keeps the '=' because the names in kLanguageVariables are written with it: "LANG=de" gives
  // "LANG=".
  const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=') + 1); };
  const auto replaced = [&](std::string_view entry) {
    return std::ranges::find(kLanguageVariables, nameOf(entry)) != std::end(kLanguageVariables) ||
           std::ranges::any_of(added,
                               [&](const std::string& a) { return nameOf(a) == nameOf(entry); });
  };
  std::vector<std::string> variables;
  for (char** variable = environ; *variable; ++variable) {
    if (!replaced(*variable)) variables.emplace_back(*variable);
  }
  variables.insert(variables.end(), added.begin(), added.end());
  return variables;
}

// mkdtemp replaces the X's in place and creates the folder, hence the writable string, which then
// holds the real name.
std::filesystem::path NewFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "cli-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  return pattern;
}

// A file that cannot be opened reads as empty. One still being written gives what has arrived so
// far.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// For calls such as posix_spawn, which return the error number instead of setting errno.
void Check(int error, const char* what) {
  if (error != 0) throw std::system_error(error, std::generic_category(), what);
}

// Blocks until the child ends. Death by a signal is reported as shells do, 128 plus its number:
// SIGKILL, 9, gives 137.
int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

CliProcess::CliProcess(const std::vector<std::string>& words, StandardOutput output,
                       unsigned short columns, const std::vector<std::string>& environment)
    : Folder(NewFolder()) {
  std::vector<std::string> argv{QNF_CLI_PROGRAM};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<char*> pointers;
  // These pointers lead into the strings of argv, which must not change or go away before
  // posix_spawn. The same holds for variables below.
  for (std::string& word : argv) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  std::vector<std::string> variables = ProgramEnvironment(environment);
  std::vector<char*> variablePointers;
  for (std::string& variable : variables) variablePointers.push_back(variable.data());
  variablePointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string terminalName;
  if (output == StandardOutput::Terminal) {
    Terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (Terminal < 0 || grantpt(Terminal) != 0 || unlockpt(Terminal) != 0) {
      throw std::system_error(errno, std::generic_category(), "pseudo-terminal");
    }
    // With 0 columns the terminal keeps the size it was created with.
    if (columns > 0) {
      winsize size{};
      size.ws_col = columns;
      size.ws_row = 24;
      if (ioctl(Terminal, TIOCSWINSZ, &size) != 0) {
        throw std::system_error(errno, std::generic_category(), "TIOCSWINSZ");
      }
    }
    terminalName = ptsname(Terminal);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, terminalName.c_str(),
                                     O_WRONLY | O_NOCTTY, 0);
    posix_spawn_file_actions_addclose(&actions, Terminal);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (Folder / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (Folder / "err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Nothing else of the test's: a socket the program inherited would keep a simulator's port bound
  // after the simulator closed it, as a controller that is turned off does.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // Takes argv[0] as a path and does not search PATH for it.
  const int error = posix_spawn(&Pid, argv[0].c_str(), &actions, nullptr, pointers.data(),
                                variablePointers.data());
  // Comes before the check, so that the actions are released even when the start failed and the
  // check throws.
  posix_spawn_file_actions_destroy(&actions);
  Check(error, "posix_spawn");
  if (Terminal >= 0) {
    // Read as it comes, so that the program never waits for room; ends when its side closes.
    TerminalReader = std::thread([this] {
      char buffer[4096];
      for (;;) {
        const ssize_t got = read(Terminal, buffer, sizeof buffer);
        if (got > 0) {
          // Locked after read has returned: while this thread waits for output, Out can still take
          // its copy.
          std::lock_guard lock(TerminalLock);
          TerminalOutput.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          // Besides a plain end of file, Linux reports a closed other side as the error EIO, which
          // ends the loop too.
          break;
        }
      }
    });
  }
}

// Pid is positive only while nobody has waited for the program. The reader has to be joined before
// Terminal is closed, as it reads from that descriptor.
CliProcess::~CliProcess() {
  if (Pid > 0) {
    kill(Pid, SIGKILL);
    Wait();
  }
  if (TerminalReader.joinable()) TerminalReader.join();
  if (Terminal >= 0) close(Terminal);
  // Passed so that a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(Folder, ignored);
}

int CliProcess::Wait() {
  const int status = WaitForExit(Pid);
  // The number may be given to another process once the child is reaped, so the destructor must
  // not signal it any more.
  Pid = -1;
  if (TerminalReader.joinable()) TerminalReader.join();
  return status;
}

// Returns no value if the program still runs at the limit; it is left running, and the call can be
// repeated. The state is looked at before the clock, so even a limit of 0 notices a program that
// has already ended.
std::optional<int> CliProcess::WaitFor(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(Pid, &status, WNOHANG);
    if (ended < 0 && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "waitpid");
    if (ended == Pid) {
      Pid = -1;
      if (TerminalReader.joinable()) TerminalReader.join();
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

void CliProcess::Interrupt() {
  Signal(SIGINT);
}

// Meant for the time before Wait or a successful WaitFor, after which Pid no longer names the
// program.
void CliProcess::Signal(int signal) {
  kill(Pid, signal);
}

// Searches everything written to standard output since the start, so text that came before the
// call counts. An early end of the program is not noticed; the answer is then false at the
// deadline.
bool CliProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds wait) const {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (Out().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

std::string CliProcess::Out() const {
  if (Terminal < 0) return ReadFile(Folder / "out");
  std::lock_guard lock(TerminalLock);
  return TerminalOutput;
}

std::string CliProcess::Err() const {
  return ReadFile(Folder / "err");
}

// The result is built before program is destroyed, and with it the folder that Out and Err read
// from.
CliResult RunCli(const std::vector<std::string>& words,
                 const std::vector<std::string>& environment) {
  CliProcess program(words, StandardOutput::File, 0, environment);
  const int status = program.Wait();
  return {status, program.Out(), program.Err()};
}

ScratchFolder::ScratchFolder() : Path(NewFolder()) {}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(Path, ignored);
}

std::string ScratchFolder::Write(const std::string& name,
                                 const std::vector<std::uint8_t>& bytes) const {
  const auto path = Path / name;
  // The unnamed stream closes at the end of the statement, so the bytes are in the file before its
  // path is handed out.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

}  // namespace qnf::cli::test
