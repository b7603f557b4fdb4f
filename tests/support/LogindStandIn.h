#pragma once

// A stand-in for systemd-logind, python-dbusmock's "logind" template, on a private message bus of
// the test's own (a dbus-daemon listening on a socket file in a scratch folder), never on the
// computer's system bus; and DBUS_SYSTEM_BUS_ADDRESS pointed at it for the test's process, which is
// where sd-bus looks for the system bus. Unix sockets only: it works in a network namespace with
// nothing but loopback, and whatever it started ends with it, or with the test's process.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ScratchFolder.h"

extern char** environ;

namespace qnf::test {

// Debian's, whatever python3 the path names first: a pyenv one may lack the dbusmock module.
inline constexpr char kSystemPython[] = "/usr/bin/python3";

// One lock as logind lists it.
struct Inhibitor {
  std::string What;
  std::string Who;
  std::string Why;
  std::string Mode;
};

// A program of the test's, its standard output and error into a file (or standard output into a
// pipe); ended with SIGTERM, then SIGKILL, when the object goes, and killed by the system should
// the test's process end first.
class ChildProgram {
 public:
  ChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& setEnv,
               const std::filesystem::path& log, bool stdoutToPipe = false) {
    // Everything the child needs is made before the fork: after it, only what is safe there.
    std::vector<std::string> env;
    for (char** at = environ; *at; ++at) {
      const std::string entry = *at;
      if (entry.starts_with("DBUS_SYSTEM_BUS_ADDRESS=") ||
          entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) {
        continue;
      }
      env.push_back(entry);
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

// Asks the bus at `address` for logind's locks: its answer, or nothing, with `error` said.
inline std::optional<std::vector<Inhibitor>> ListInhibitorsAt(const std::string& address,
                                                              std::string& error) {
  struct Call {
    sd_bus* Bus = nullptr;
    sd_bus_message* Reply = nullptr;
    sd_bus_error Error = SD_BUS_ERROR_NULL;
    ~Call() {
      sd_bus_error_free(&Error);
      sd_bus_message_unref(Reply);
      sd_bus_flush_close_unref(Bus);
    }
  } call;
  const auto failed = [&](const char* step, int r) {
    error =
        std::string(step) + ": " + (call.Error.message ? call.Error.message : std::strerror(-r));
    return std::nullopt;
  };
  int r = sd_bus_new(&call.Bus);
  if (r < 0) return failed("sd_bus_new", r);
  if ((r = sd_bus_set_address(call.Bus, address.c_str())) < 0) return failed("address", r);
  if ((r = sd_bus_set_bus_client(call.Bus, 1)) < 0) return failed("bus client", r);
  if ((r = sd_bus_start(call.Bus)) < 0) return failed("connect", r);
  r = sd_bus_call_method(call.Bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager", "ListInhibitors", &call.Error,
                         &call.Reply, "");
  if (r < 0) return failed("ListInhibitors", r);
  if ((r = sd_bus_message_enter_container(call.Reply, 'a', "(ssssuu)")) < 0) {
    return failed("reply", r);
  }
  std::vector<Inhibitor> locks;
  const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
  std::uint32_t uid = 0, pid = 0;
  while ((r = sd_bus_message_read(call.Reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid)) >
         0) {
    locks.push_back({what, who, why, mode});
  }
  if (r < 0) return failed("reply", r);
  return locks;
}

// Points DBUS_SYSTEM_BUS_ADDRESS at `address` while it lives, then puts back what was there.
class SystemBusAddress {
 public:
  explicit SystemBusAddress(const std::string& address) {
    if (const char* old = std::getenv(kName)) Old = old;
    setenv(kName, address.c_str(), 1);
  }
  ~SystemBusAddress() {
    if (Old) {
      setenv(kName, Old->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }
  SystemBusAddress(const SystemBusAddress&) = delete;
  SystemBusAddress& operator=(const SystemBusAddress&) = delete;

 private:
  static constexpr char kName[] = "DBUS_SYSTEM_BUS_ADDRESS";
  std::optional<std::string> Old;
};

class LogindStandIn {
 public:
  // What is missing for the stand-in, for a skip's message; empty when nothing is.
  static std::string Missing() {
    if (FindProgram("dbus-daemon").empty()) {
      return "dbus-daemon is not installed (Debian package dbus-daemon; scripts/install-deps.sh "
             "installs it)";
    }
    if (access(kSystemPython, X_OK) != 0 ||
        std::system(
            (std::string(kSystemPython) + " -c 'import dbusmock' >/dev/null 2>&1").c_str()) != 0) {
      return std::string("python-dbusmock is not installed for ") + kSystemPython +
             " (Debian package python3-dbusmock; scripts/install-deps.sh installs it)";
    }
    return {};
  }

  // A private bus, and unless `withLogind` is false the stand-in on it; DBUS_SYSTEM_BUS_ADDRESS
  // points at the bus until the object goes. Throws when either does not come up.
  explicit LogindStandIn(bool withLogind = true) {
    const auto config = Folder.Path() / "bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << (Folder.Path() / "bus").string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    Bus.emplace(
        std::vector<std::string>{FindProgram("dbus-daemon"), "--config-file=" + config.string(),
                                 "--nofork", "--nopidfile", "--nosyslog", "--print-address"},
        std::vector<std::string>{}, Folder.Path() / "dbus-daemon.log", true);
    const auto address = Bus->FirstLine(std::chrono::seconds(20));
    if (!address || address->empty()) {
      throw std::runtime_error("the private bus did not start: " + Log("dbus-daemon.log"));
    }
    Address = *address;
    PointedAt.emplace(Address);
    if (!withLogind) return;

    Logind.emplace(std::vector<std::string>{kSystemPython, "-m", "dbusmock", "--system",
                                            "--template", "logind"},
                   std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=" + Address},
                   Folder.Path() / "dbusmock.log");
    // Up once it answers: a Python program takes a moment, more so beside a busy test suite.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string error;
    while (!ListInhibitorsAt(Address, error)) {
      if (!Logind->Running() || std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the logind stand-in did not start (" + error +
                                 "): " + Log("dbusmock.log"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~LogindStandIn() {
    PointedAt.reset();
    if (Logind) Logind->Stop();
    if (Bus) Bus->Stop();
  }
  LogindStandIn(const LogindStandIn&) = delete;
  LogindStandIn& operator=(const LogindStandIn&) = delete;

  // The private bus's address, as DBUS_SYSTEM_BUS_ADDRESS now names it.
  const std::string& BusAddress() const { return Address; }

  // The locks the stand-in holds now; throws when it cannot be asked.
  std::vector<Inhibitor> Inhibitors() const {
    std::string error;
    auto locks = ListInhibitorsAt(Address, error);
    if (!locks) throw std::runtime_error("ListInhibitors failed: " + error);
    return std::move(*locks);
  }

  // True once the stand-in holds `count` locks; false when `wait` passed first. A lock let go goes
  // from the list a moment later: the stand-in learns it from its end of the lock's pipe.
  bool WaitForInhibitors(std::size_t count,
                         std::chrono::milliseconds wait = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (Inhibitors().size() == count) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  std::string Log(const char* name) const {
    std::ifstream in(Folder.Path() / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ScratchFolder Folder;
  std::optional<ChildProgram> Bus;
  std::optional<ChildProgram> Logind;
  std::string Address;
  std::optional<SystemBusAddress> PointedAt;
};

}  // namespace qnf::test
