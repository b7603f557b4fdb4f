#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/KeepAwake.h"

namespace qnf {

// The computer kept awake for an update, from its first boot-loader entry command to the end of
// the command that started it, each step in the trace. Take() asks once; the outermost Scope lets
// go as it ends, however it ends: flash programming run on its own ends its hold with itself, the
// update command (which includes the watching of the power cycle) with the command. Lives on the
// engine's thread: on Windows the hold is the thread's.
class AwakeHold {
 public:
  class Scope {
   public:
    explicit Scope(AwakeHold& hold) noexcept : Hold(hold) { ++Hold.Depth; }
    ~Scope() {
      if (--Hold.Depth == 0) Hold.Release();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    AwakeHold& Hold;
  };

  // `note` writes a line in the command's trace; it never throws.
  explicit AwakeHold(std::function<void(std::string_view)> note) : Note(std::move(note)) {}
  ~AwakeHold() { Release(); }
  AwakeHold(const AwakeHold&) = delete;
  AwakeHold& operator=(const AwakeHold&) = delete;

  // Within a Scope: asks the system to keep the computer awake, once until the outermost scope
  // ends, and notes in the trace whether it does and, when not, why. Never throws.
  void Take() noexcept;

 private:
  // Lets go, noted in the trace when something was held.
  void Release() noexcept;

  std::function<void(std::string_view)> Note;
  std::optional<TKeepAwake> Lock;
  int Depth = 0;
};

}  // namespace qnf
