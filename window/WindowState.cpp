#include "window/WindowState.h"

namespace qnf::window {
namespace {

bool IsClick(PendingAction pending) {
  return pending == PendingAction::Version || pending == PendingAction::Update;
}

// A click made while the watching runs waits for it to end, unless a close already waits.
void Await(WindowState& state, PendingAction click) {
  if (state.Pending != PendingAction::Close) state.Pending = click;
}

}  // namespace

WindowStep Next(const WindowState& state, const WindowEvent& event) {
  using enum CommandPhase;
  using enum WindowAction;
  WindowStep step{.State = state, .Actions = {}, .Focus = std::nullopt};
  WindowState& next = step.State;
  const bool idle = state.Phase == Idle;
  switch (event.Kind) {
    case EventKind::VersionClick:
      // Commands share the engine's state: one at a time. The watching gives way to a click.
      if (idle) {
        step.Actions = {StartVersion};
      } else if (state.Phase == Watching) {
        Await(next, PendingAction::Version);
        step.Actions = {StopWatching};
      }
      break;
    case EventKind::UpdateClick:
      // The image the watching waits for has not been confirmed yet: programming again is asked.
      if (idle) {
        step.Actions = {StartUpdate};
      } else if (state.Phase == Watching) {
        step.Actions = {AskUpdateAgain};
      }
      break;
    case EventKind::UpdateAgainYes:
      if (state.Phase == Watching) {
        Await(next, PendingAction::Update);
        step.Actions = {StopWatching};
      }
      break;
    case EventKind::BrowseClick:
      // Choosing a file is harmless while the watching runs; during a command the name is read.
      if (idle || state.Phase == Watching) step.Actions = {OpenBrowse};
      break;
    case EventKind::CommandStart:
      if (idle) {
        next.Phase = Running;
        next.StartedBy = event.Control;
        next.FocusWhileLocked.reset();
      }
      break;
    case EventKind::ControlsLocked:
      if (state.Phase == Running) next.FocusWhileLocked = event.Control;
      break;
    case EventKind::Close:
      if (idle) {
        step.Actions = {CloseNow};
      } else {
        // Detection, the version query and the watching end at their next wait, leaving nothing
        // half-sent; once programming has ended, its outcome is shown first. What a click was
        // waiting for goes with the window.
        next.Phase = Closing;
        if (IsClick(next.Pending)) next.Pending = PendingAction::None;
      }
      break;
    case EventKind::CloseWhileProgramming:
      // Cutting the link now would leave a boot loader with half an image.
      step.Actions = idle ? WindowActions{CloseNow} : WindowActions{ShowCloseRefused};
      break;
    case EventKind::CloseInBox:
      // The window would go from under the box: the close is tried again once it has returned.
      // A click that waits has already told the watching to stop: the close takes its place and
      // the window closes once the watching has ended, which is never inside a box.
      if (state.Phase == Watching && IsClick(state.Pending)) {
        next.Phase = Closing;
        next.Pending = PendingAction::None;
      } else {
        next.Pending = PendingAction::Close;
      }
      break;
    case EventKind::BoxReturned:
      if (state.Pending == PendingAction::Close) {
        next.Pending = PendingAction::None;
        step.Actions = {RetryClose};
      }
      break;
    case EventKind::Confirmation:
      // The update has ended well: the person must now cycle the controller's power.
      if (state.Phase == Running) {
        next.Phase = Watching;
        step.Actions = {GiveControlsBack, CallPerson};
      }
      step.Actions.Add(ShowConfirmation);
      break;
    case EventKind::ConfirmationTimeLeft:
      if (state.Phase == Watching || state.Phase == Closing) step.Actions = {ShowConfirmation};
      break;
    case EventKind::EngineEnablesControls:
      // The command's own end enables them; until then they keep looking busy.
      if (idle || state.Phase == Watching) step.Actions = {EnableControls};
      break;
    case EventKind::CommandEnd: {
      if (idle) break;
      next = WindowState{};
      if (state.Pending == PendingAction::Close) next.Pending = PendingAction::Close;
      if (state.StartedBy && event.Control == state.FocusWhileLocked) step.Focus = state.StartedBy;
      const bool clicked = IsClick(state.Pending);
      // The update's end, or its watching's, unless the person ended it.
      if (state.StartedBy == kPGMLoad && !clicked && state.Phase != Closing) {
        step.Actions.Add(CallPerson);
      }
      if (state.Phase == Closing) {
        step.Actions.Add(CloseWindow);
      } else if (clicked) {
        // The click that ended the watching, as if made now.
        step.Actions.Add(state.Pending == PendingAction::Version ? StartVersion : StartUpdate);
      }
      break;
    }
  }
  return step;
}

}  // namespace qnf::window
