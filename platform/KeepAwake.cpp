#include "platform/KeepAwake.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>

#include "platform/SystemErrorText.h"

namespace qnf {
namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";
// What logind shows in `systemd-inhibit --list`: what is held off, by whom, why, and that sleep
// waits for the lock to go rather than being delayed a moment.
constexpr char kWhat[] = "sleep";
constexpr char kWho[] = "WiFiUpdate";
constexpr char kWhy[] = "Updating a controller's firmware";
constexpr char kMode[] = "block";
// logind answers at once; a bus that does not must not hold the update up for long.
constexpr std::chrono::seconds kLogindTimeout{5};

std::string ErrnoText(int negativeErrno) {
  return SystemErrorText(std::error_code(-negativeErrno, std::system_category()));
}

// Frees what sd-bus handed out, on every way out.
struct BusCall {
  sd_bus* Bus = nullptr;
  sd_bus_message* Call = nullptr;
  sd_bus_message* Reply = nullptr;
  sd_bus_error Error = SD_BUS_ERROR_NULL;
  ~BusCall() {
    sd_bus_error_free(&Error);
    sd_bus_message_unref(Reply);
    sd_bus_message_unref(Call);
    // The lock lives in its descriptor, not in the connection.
    sd_bus_flush_close_unref(Bus);
  }
};

// The inhibitor's descriptor, a copy of our own, or -1 with `why` said.
int AskLogind(std::string& why) {
  BusCall bus;
  if (const int r = sd_bus_open_system(&bus.Bus); r < 0) {
    why = "no system bus: " + ErrnoText(r);
    return -1;
  }
  int r = sd_bus_message_new_method_call(bus.Bus, &bus.Call, kLogind, kLogindPath, kLogindManager,
                                         "Inhibit");
  if (r >= 0) r = sd_bus_message_append(bus.Call, "ssss", kWhat, kWho, kWhy, kMode);
  if (r < 0) {
    why = "the request to logind cannot be made: " + ErrnoText(r);
    return -1;
  }
  r = sd_bus_call(bus.Bus, bus.Call,
                  std::chrono::duration_cast<std::chrono::microseconds>(kLogindTimeout).count(),
                  &bus.Error, &bus.Reply);
  if (r < 0) {
    const std::string text = bus.Error.message ? bus.Error.message : ErrnoText(r);
    if (sd_bus_error_has_names(&bus.Error, SD_BUS_ERROR_SERVICE_UNKNOWN,
                               SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
      why = "no logind on the system bus: " + text;
    } else if (r == -ETIMEDOUT) {
      why = "logind did not answer within " + std::to_string(kLogindTimeout.count()) + " s";
    } else {
      why = "logind gave no sleep inhibitor lock: " + text;
    }
    return -1;
  }
  int fd = -1;
  if (r = sd_bus_message_read(bus.Reply, "h", &fd); r < 0) {
    why = "logind's answer holds no lock: " + ErrnoText(r);
    return -1;
  }
  // The message owns its descriptor and closes it when freed; the lock lives on in the copy.
  const int lock = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (lock < 0) {
    why = "the lock's descriptor cannot be kept: " + ErrnoText(-errno);
    return -1;
  }
  return lock;
}

}  // namespace

TKeepAwake::TKeepAwake() noexcept {
  try {
    Lock = AskLogind(Why);
  } catch (...) {
    // Only the texts allocate; without memory for them, the update goes on without the lock.
  }
  Holding = Lock >= 0;
  if (!Holding && Why.empty()) Why = "out of memory";  // short enough to need no allocation
}

TKeepAwake::~TKeepAwake() {
  Release();
}

TKeepAwake::TKeepAwake(TKeepAwake&& other) noexcept
    : Holding(std::exchange(other.Holding, false)),
      Why(std::move(other.Why)),
      Lock(std::exchange(other.Lock, -1)) {}

TKeepAwake& TKeepAwake::operator=(TKeepAwake&& other) noexcept {
  if (this != &other) {
    Release();
    Holding = std::exchange(other.Holding, false);
    Why = std::move(other.Why);
    Lock = std::exchange(other.Lock, -1);
  }
  return *this;
}

void TKeepAwake::Release() noexcept {
  if (Lock >= 0) close(Lock);
  Lock = -1;
  Holding = false;
}

}  // namespace qnf
