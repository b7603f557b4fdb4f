#include "accessibility/AtSpiSession.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/support/PrivateBus.h"

namespace qnf::test {

namespace {

using namespace std::chrono_literals;

// How long each piece may take to come up beside a busy test suite; past it the test fails
// saying which piece it was, rather than hang.
constexpr auto kStartWait = 10s;
constexpr auto kRetryPause = 20ms;
// How long a call into a window may take, and the first calls while it starts: more than
// libatspi's default, for a window beside a busy suite.
constexpr std::chrono::milliseconds kCallWait = 5s;
constexpr std::chrono::milliseconds kStartCallWait = 15s;

// Where Debian and others keep the bus launcher, which is not on the path.
constexpr const char* kLauncherPlaces[] = {"/usr/libexec/at-spi-bus-launcher",
                                           "/usr/lib/at-spi2-core/at-spi-bus-launcher"};

std::string LauncherProgram() {
  for (const char* place : kLauncherPlaces) {
    if (access(place, X_OK) == 0) return place;
  }
  return {};
}

// The one the programs need, said with the package that brings it.
std::string Needed(const std::string& program, const char* package) {
  if (!program.empty()) return program;
  throw std::runtime_error(std::string("missing: ") + package +
                           " (Debian package; scripts/install-deps.sh installs it)");
}

// The accessibility bus's address as the launcher gives it on the session bus; empty, with
// `error` said, while it does not.
std::string AccessibilityBusAddress(const std::string& sessionBus, std::string& error) {
  DBusError dbusError;
  dbus_error_init(&dbusError);
  std::string address;
  DBusConnection* connection = dbus_connection_open_private(sessionBus.c_str(), &dbusError);
  if (connection && dbus_bus_register(connection, &dbusError)) {
    DBusMessage* call =
        dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection, call, 1000, &dbusError);
    const char* text = nullptr;
    if (reply &&
        dbus_message_get_args(reply, &dbusError, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
      address = text;
    }
    if (reply) dbus_message_unref(reply);
    dbus_message_unref(call);
  }
  if (connection) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
  if (dbus_error_is_set(&dbusError)) error = dbusError.message;
  dbus_error_free(&dbusError);
  return address;
}

}  // namespace

AtSpiSession::AtSpiSession() {
  const std::string xvfb = Needed(FindProgram("Xvfb"), "xvfb");
  const std::string daemon = Needed(FindProgram("dbus-daemon"), "dbus-daemon");
  const std::string launcher = Needed(LauncherProgram(), "at-spi2-core");
  // What the launcher starts becomes this process's own once the launcher ends, so that it is
  // waited for here and never left a zombie.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  StartKeeper();
  try {
    // Xvfb picks a free display and says which.
    Xvfb.emplace(std::vector<std::string>{xvfb, "-displayfd", "1", "-nolisten", "tcp", "-noreset",
                                          "-screen", "0", "1024x768x24"},
                 Environment(), Dir.Path() / "xvfb.log", true, Keeper);
    const auto display = Xvfb->FirstLine(kStartWait);
    if (!display || display->empty()) {
      throw std::runtime_error("Xvfb did not start: " + Log("xvfb.log"));
    }
    Display = ":" + *display;

    std::filesystem::create_directories(Dir.Path() / "runtime");
    std::filesystem::permissions(Dir.Path() / "runtime", std::filesystem::perms::owner_all);
    const auto config = Dir.Path() / "session.conf";
    WritePrivateBusConfig(config, Dir.Path() / "session-bus");
    Bus.emplace(std::vector<std::string>{daemon, "--config-file=" + config.string(), "--nofork",
                                         "--nopidfile", "--nosyslog", "--print-address"},
                Environment(), Dir.Path() / "session-bus.log", true, Keeper);
    const auto address = Bus->FirstLine(kStartWait);
    if (!address || address->empty()) {
      throw std::runtime_error("the private session bus did not start: " + Log("session-bus.log"));
    }
    SessionBus = *address;

    Launcher.emplace(std::vector<std::string>{launcher, "--launch-immediately", "--a11y=1"},
                     Environment(), Dir.Path() / "bus-launcher.log", false, Keeper);
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    std::string error;
    while (AccessibilityBusAddress(SessionBus, error).empty()) {
      if (!Launcher->Running() || std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the accessibility bus did not start (" + error +
                                 "): " + Log("bus-launcher.log"));
      }
      std::this_thread::sleep_for(kRetryPause);
    }

    // This process reads the windows as a screen reader would, on this desktop's buses only.
    setenv("DISPLAY", Display.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", SessionBus.c_str(), 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
    if (atspi_init() != 0) throw std::runtime_error("could not connect to the accessibility bus");
    Connected = true;
    atspi_set_timeout(static_cast<gint>(kCallWait.count()),
                      static_cast<gint>(kStartCallWait.count()));
  } catch (...) {
    EndAll();
    throw;
  }
}

AtSpiSession::~AtSpiSession() {
  EndAll();
}

void AtSpiSession::EndAll() {
  if (Connected) atspi_exit();
  Connected = false;
  // Each with SIGTERM first, so that Xvfb takes its lock file with it.
  Launcher.reset();
  Bus.reset();
  Xvfb.reset();
  if (KeeperPipe >= 0) close(KeeperPipe);
  KeeperPipe = -1;
  // The keeper ends the group's rest, then itself; every one of them is waited for.
  while (Keeper > 0 && (waitpid(-Keeper, nullptr, 0) > 0 || errno == EINTR)) {
  }
  Keeper = -1;
}

void AtSpiSession::StartKeeper() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  Keeper = fork();
  if (Keeper == 0) {
    // Leads the group and waits for this process to close its end, or to end; then ends all
    // that is left of the group, the bus launcher's own buses included.
    setpgid(0, 0);
    close(fds[1]);
    char byte = 0;
    while (read(fds[0], &byte, 1) != 0) {
    }
    kill(0, SIGKILL);
    _exit(0);
  }
  close(fds[0]);
  if (Keeper < 0) {
    close(fds[1]);
    throw std::runtime_error("fork failed");
  }
  KeeperPipe = fds[1];
  setpgid(Keeper, Keeper);
}

std::vector<std::string> AtSpiSession::Environment() const {
  std::vector<std::string> env{"XDG_RUNTIME_DIR=" + (Dir.Path() / "runtime").string(),
                               // No desktop settings service here: the built-in defaults.
                               "GSETTINGS_BACKEND=memory", "AT_SPI_BUS_ADDRESS=",
                               // The names the tests read are the English ones.
                               "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=C.UTF-8"};
  if (!Display.empty()) env.push_back("DISPLAY=" + Display);
  if (!SessionBus.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + SessionBus);
  return env;
}

std::unique_ptr<ChildProgram> AtSpiSession::Start(const std::vector<std::string>& argv,
                                                  const std::string& log,
                                                  const std::vector<std::string>& setEnv) const {
  std::vector<std::string> env = Environment();
  env.insert(env.end(), setEnv.begin(), setEnv.end());
  return std::make_unique<ChildProgram>(argv, env, Dir.Path() / log, false, Keeper);
}

std::string AtSpiSession::Log(const std::string& name) const {
  std::ifstream in(Dir.Path() / name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qnf::test
