#pragma once

// A stand-in for systemd-logind, python-dbusmock's "logind" template, on a private message bus of
// the test's own (a dbus-daemon listening on a socket file in a scratch folder), never on the
// computer's system bus; and DBUS_SYSTEM_BUS_ADDRESS pointed at it for the test's process, which is
// where sd-bus looks for the system bus. Unix sockets only: it works in a network namespace with
// nothing but loopback, and whatever it started ends with it, or with the test's process.

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ChildProgram.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/ScratchFolder.h"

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
    WritePrivateBusConfig(config, Folder.Path() / "bus");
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
