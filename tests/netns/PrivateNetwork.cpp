/*
 * Moves the calling thread into a network namespace of its own and switches that namespace's
 * loopback link and IPv4 address. EnterPrivateNetwork() checks that no other thread runs,
 * unshares, then calls SetLoopbackUp(). Both loopback functions send an ifreq through a socket
 * opened for that call. A socket stays with the namespace it was opened in, so one opened after
 * the unshare acts on the private loopback.
 */
#include "PrivateNetwork.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace {

constexpr char kLoopback[] = "lo";

[[noreturn]] void RaiseErrno(const char* what) {
  throw std::system_error(errno, std::system_category(), what);
}

// A socket to hand interface requests to the kernel; closed on every way out.
class RequestSocket {
 public:
  // When this throws, the destructor does not run, so close() is not reached with a failed
  // descriptor.
  RequestSocket() : Fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (Fd < 0) RaiseErrno("socket");
  }
  ~RequestSocket() { close(Fd); }
  RequestSocket(const RequestSocket&) = delete;
  RequestSocket& operator=(const RequestSocket&) = delete;

  void Request(unsigned long request, ifreq& ifr, const char* what) const {
    if (ioctl(Fd, request, &ifr) < 0) RaiseErrno(what);
  }

 private:
  int Fd;
};

ifreq LoopbackRequest() {
  ifreq ifr{};
  // ifr starts zeroed and its last name byte is left alone, so the name stays terminated.
  std::strncpy(ifr.ifr_name, kLoopback, IFNAMSIZ - 1);
  return ifr;
}

}  // namespace

std::string EnterPrivateNetwork() {
  // /proc/self/task has one entry per thread, so a count of 1 means the caller is alone.
  const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                     std::filesystem::directory_iterator());
  if (threads != 1) return "other threads were started before the private network namespace";
  if (unshare(CLONE_NEWNET) != 0) {
    return std::string("cannot make a private network namespace (unshare: ") +
           std::strerror(errno) + "); it needs root";
  }
  try {
    // A new network namespace starts with its loopback down.
    SetLoopbackUp(true);
  } catch (const std::system_error& error) {
    return std::string("cannot bring loopback up in the private network namespace: ") +
           error.what();
  }
  return {};
}

void SetLoopbackUp(bool up) {
  const RequestSocket requests;
  ifreq ifr = LoopbackRequest();
  // The set request below writes the flags as a whole, so they are read first and IFF_UP alone is
  // changed.
  requests.Request(SIOCGIFFLAGS, ifr, "SIOCGIFFLAGS lo");
  if (up) {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  } else {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags & ~IFF_UP);
  }
  requests.Request(SIOCSIFFLAGS, ifr, "SIOCSIFFLAGS lo");
}

void SetLoopbackAddress(bool present) {
  const RequestSocket requests;
  ifreq ifr = LoopbackRequest();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(present ? INADDR_LOOPBACK : INADDR_ANY);
  std::memcpy(&ifr.ifr_addr, &address, sizeof address);
  requests.Request(SIOCSIFADDR, ifr, "SIOCSIFADDR lo");
}
