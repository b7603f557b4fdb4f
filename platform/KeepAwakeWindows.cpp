#include <windows.h>

#include <utility>

#include "platform/KeepAwake.h"

namespace qnf {

TKeepAwake::TKeepAwake() noexcept {
  // The thread's previous state when the system took the request, zero when it refused it.
  Holding = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
  if (!Holding) {
    try {
      Why = "SetThreadExecutionState refused";
    } catch (...) {
      // Without memory for the text the reason stays unsaid; the update goes on all the same.
    }
  }
}

TKeepAwake::~TKeepAwake() {
  Release();
}

TKeepAwake::TKeepAwake(TKeepAwake&& other) noexcept
    : Holding(std::exchange(other.Holding, false)), Why(std::move(other.Why)) {}

TKeepAwake& TKeepAwake::operator=(TKeepAwake&& other) noexcept {
  if (this != &other) {
    Release();
    Holding = std::exchange(other.Holding, false);
    Why = std::move(other.Why);
  }
  return *this;
}

void TKeepAwake::Release() noexcept {
  if (Holding) SetThreadExecutionState(ES_CONTINUOUS);
  Holding = false;
}

}  // namespace qnf
