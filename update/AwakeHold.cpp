/*
 * Takes and releases the keep-awake lock and notes both in the trace.
 */
#include "update/AwakeHold.h"

#include <string>

namespace qnf {

void AwakeHold::Take() noexcept {
  if (Lock) return;
  Lock.emplace();
  // Building the text may throw, which would end the program in a noexcept function; the lock
  // stays taken.
  try {
    Note(Lock->Held() ? "keep awake: held, the computer does not go to sleep until the update ends"
                      : "keep awake: none, the computer may sleep during the update (" +
                            Lock->Reason() + ")");
  } catch (...) {
  }
}

void AwakeHold::Release() noexcept {
  if (!Lock) return;
  // Asked before the reset destroys the lock.
  const bool held = Lock->Held();
  Lock.reset();
  if (held) Note("keep awake: released");
}

}  // namespace qnf
