#include "update/AwakeHold.h"

#include <string>

#include "transport/ComPort.h"
#include "transport/PortTrace.h"

namespace qnf {
namespace {

// A trace line must not end the command, nor throw out of a clean-up.
void NoteQuietly(const std::string& text) noexcept {
  try {
    if (UDPPort.Trace) UDPPort.Trace->Note(text);
  } catch (...) {
  }
}

}  // namespace

void AwakeHold::Take() noexcept {
  if (Lock) return;
  Lock.emplace();
  try {
    NoteQuietly(Lock->Held()
                    ? "keep awake: held, the computer does not go to sleep until the update ends"
                    : "keep awake: none, the computer may sleep during the update (" +
                          Lock->Reason() + ")");
  } catch (...) {
  }
}

void AwakeHold::Release() noexcept {
  if (!Lock) return;
  const bool held = Lock->Held();
  Lock.reset();
  if (held) NoteQuietly("keep awake: released");
}

}  // namespace qnf
