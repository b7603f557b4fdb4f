#pragma once

#include <string>

namespace qnf {

// Keeps the computer from going to sleep while it lives, and lets go when it goes, on every way
// out. Asking never throws: without the system's service the program goes on as before, and
// Held() and Reason() say so.
//   Linux: a "sleep" inhibitor lock of systemd-logind ("block" mode), asked for over the system
//   bus (DBUS_SYSTEM_BUS_ADDRESS, when set, names it); the lock is a file descriptor, closed to
//   let go.
//   Windows: SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) on the calling thread,
//   SetThreadExecutionState(ES_CONTINUOUS) to let go. The state is the thread's: an object is
//   made and ends on one thread, and a thread holds one at a time.
// The display may still go dark; only sleep is held off.
class TKeepAwake {
 public:
  TKeepAwake() noexcept;
  ~TKeepAwake();
  TKeepAwake(TKeepAwake&& other) noexcept;
  TKeepAwake& operator=(TKeepAwake&& other) noexcept;
  TKeepAwake(const TKeepAwake&) = delete;
  TKeepAwake& operator=(const TKeepAwake&) = delete;

  // Whether the system was asked and agreed; false again once let go.
  bool Held() const noexcept { return Holding; }
  // Why the system did not agree, in a few words for the trace ("no system bus: No such file or
  // directory"); empty when it did.
  const std::string& Reason() const noexcept { return Why; }
  // Lets go now rather than at the end; nothing when nothing is held.
  void Release() noexcept;

 private:
  bool Holding = false;
  std::string Why;
#ifndef _WIN32
  int Lock = -1;  // the inhibitor's file descriptor
#endif
};

}  // namespace qnf
