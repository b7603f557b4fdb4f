#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The real wifiupdate-cli in a child process, its standard output and standard error kept apart.
namespace qnf::cli::test {

enum class StandardOutput { File, Terminal };

class CliProcess {
 public:
  // Starts the program with these words after its name. Its standard output goes to a file, or
  // to a pseudo-terminal of its own, read as it comes, `columns` wide (0: a width it does not
  // tell). It gets the test's environment without the variables that pick the language of its
  // texts, so that it writes English whatever the test runs in, and with `environment`
  // ("NAME=value") added.
  explicit CliProcess(const std::vector<std::string>& words,
                      StandardOutput output = StandardOutput::File, unsigned short columns = 0,
                      const std::vector<std::string>& environment = {});
  // Ends a program still running.
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Waits for the end; the exit status, or 128 + the signal that ended it.
  int Wait();
  // The same, but nothing when the program is still running after `limit`.
  std::optional<int> WaitFor(std::chrono::milliseconds limit);
  void Interrupt();  // Ctrl-C
  void Signal(int signal);
  pid_t Id() const { return Pid; }
  // True once standard output holds `text`, false when `wait` passed first.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds wait) const;

  std::string Out() const;
  std::string Err() const;

 private:
  std::filesystem::path Folder;
  pid_t Pid = -1;
  int Terminal = -1;  // the pseudo-terminal's controlling side
  std::thread TerminalReader;
  std::string TerminalOutput;
};

struct CliResult {
  int Status;
  std::string Out;
  std::string Err;
};

// Runs the program to its end, with `environment` added as CliProcess adds it.
CliResult RunCli(const std::vector<std::string>& words,
                 const std::vector<std::string>& environment = {});

// The environment of a program the test starts: the test's own without the variables that pick
// the language of the texts, so that the program writes English wherever the test runs, and with
// `added` ("NAME=value", in place of a variable of that name).
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& added = {});

// What the test's child processes share: a new folder under the system's temporary one, a whole
// file's bytes, a failed POSIX call thrown with its `what`, and the wait for a child's end (its
// exit status, or 128 + the signal that ended it).
std::filesystem::path NewFolder();
std::string ReadFile(const std::filesystem::path& file);
void Check(int error, const char* what);
int WaitForExit(pid_t pid);

// A folder of the test's own, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::string PathOf(const std::string& name) const { return (Path / name).string(); }

 private:
  std::filesystem::path Path;
};

}  // namespace qnf::cli::test
