#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "window/WindowDesign.h"

namespace qnf::window {

// Where the window stands with its one command at a time.
enum class CommandPhase {
  Idle,
  Running,
  // An update has programmed the controller and only watches its power cycle: the controls are
  // the person's again.
  Watching,
  // A close was accepted: the window closes once the command has ended.
  Closing,
};

// What waits until the window can do it: a click that ended the watching, made once the watching
// has ended; or a close asked inside a box's loop, tried again once the box has returned. A close
// outranks a click.
enum class PendingAction { None, Version, Update, Close };

enum class EventKind {
  VersionClick,
  UpdateClick,
  // Yes to "update it again?", asked when Update was clicked while the watching ran.
  UpdateAgainYes,
  BrowseClick,
  // A command starts; the event's control is the button that started it, if any.
  CommandStart,
  // The controls are locked for the command; the event's control has the focus now.
  ControlsLocked,
  // The person asks to close, outside any box's loop. A command running was told to stop, unless
  // it programs the flash: then the close is CloseWhileProgramming.
  Close,
  CloseWhileProgramming,
  CloseInBox,
  // The outermost box's or dialog's loop has returned.
  BoxReturned,
  // The engine's row under the status line: the watching's text, or its time left.
  Confirmation,
  ConfirmationTimeLeft,
  // The engine gives the controls back.
  EngineEnablesControls,
  // The command's thread has ended; the event's control has the focus now.
  CommandEnd,
};

struct WindowEvent {
  EventKind Kind;
  std::optional<ControlId> Control = std::nullopt;
};

// What the window does about an event, each at most once, in the order its handler does them.
enum class WindowAction : std::uint16_t {
  StartVersion,
  StartUpdate,
  AskUpdateAgain,
  // Never critical: the watching sends nothing but detection's probes and ends at its next wait.
  StopWatching,
  OpenBrowse,
  // CloseRequested says yes.
  CloseNow,
  ShowCloseRefused,
  RetryClose,
  // The watching begins: the bar goes, the controls and the cursor are the person's again.
  GiveControlsBack,
  CallPerson,
  ShowConfirmation,
  EnableControls,
  // The close that waited for the command to end.
  CloseWindow,
};

class WindowActions {
 public:
  constexpr WindowActions() = default;
  constexpr WindowActions(std::initializer_list<WindowAction> actions) {
    for (const auto action : actions) Add(action);
  }
  constexpr void Add(WindowAction action) { Bits |= Bit(action); }
  constexpr bool Has(WindowAction action) const { return (Bits & Bit(action)) != 0; }
  constexpr bool operator==(const WindowActions&) const = default;

 private:
  static constexpr std::uint32_t Bit(WindowAction action) {
    return std::uint32_t{1} << static_cast<unsigned>(action);
  }
  std::uint32_t Bits = 0;
};

struct WindowState {
  CommandPhase Phase = CommandPhase::Idle;
  PendingAction Pending = PendingAction::None;
  // The button that started the running command (a command started from Update is an update),
  // and where the focus was once the controls were locked: the focus goes back to the button once
  // the command has ended, unless the person has moved it.
  std::optional<ControlId> StartedBy;
  std::optional<ControlId> FocusWhileLocked;
  constexpr bool operator==(const WindowState&) const = default;
};

struct WindowStep {
  WindowState State;
  WindowActions Actions;
  // Where the focus goes now.
  std::optional<ControlId> Focus;
};

// Every rule of a command's life in the window, written once: the state after `event` and what
// the window does about it.
WindowStep Next(const WindowState& state, const WindowEvent& event);

}  // namespace qnf::window
