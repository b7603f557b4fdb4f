// A command's life in the window, on the transition function alone: each event in each state.

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>

#include "window/WindowState.h"

namespace {

using namespace qnf::window;
using enum CommandPhase;
using enum EventKind;
using enum WindowAction;
using Pend = PendingAction;

// clang-format off
constexpr const char* kPhaseNames[] = {"Idle", "Running", "Watching", "Closing"};
// The test indexes these tables with the enumerator's value, so the entries have to stand in the
// order of the enum. A new enumerator needs its name at the same position.
constexpr const char* kPendingNames[] = {"None", "Version", "Update", "Close"};
constexpr const char* kEventNames[] = {
    "VersionClick", "UpdateClick", "UpdateAgainYes", "BrowseClick", "CommandStart",
    "ControlsLocked", "Close", "CloseWhileProgramming", "CloseInBox", "BoxReturned",
    "Confirmation", "ConfirmationTimeLeft", "EngineEnablesControls", "CommandEnd"};
// This table also sets how far Names looks: an action without an entry here would not show up in
// any comparison of actions.
constexpr const char* kActionNames[] = {
    "StartVersion", "StartUpdate", "AskUpdateAgain", "StopWatching", "OpenBrowse", "CloseNow",
    "ShowCloseRefused", "RetryClose", "GiveControlsBack", "CallPerson", "ShowConfirmation",
    "EnableControls", "CloseWindow"};
// clang-format on
static_assert(std::size(kEventNames) == static_cast<std::size_t>(CommandEnd) + 1);
// The check ties the table's length to the last enumerator. An action added after CloseWindow
// needs this line changed too; the order of the names is not checked.
static_assert(std::size(kActionNames) == static_cast<std::size_t>(CloseWindow) + 1);

// Turns a set of actions into text in enum order, so the order in which a row lists its actions
// does not matter. Each name is followed by a space, which is harmless because both sides of the
// comparison are built here.
std::string Names(const WindowActions& actions) {
  std::string names;
  for (unsigned i = 0; i < std::size(kActionNames); ++i) {
    if (actions.Has(static_cast<WindowAction>(i))) names += std::string(kActionNames[i]) + ' ';
  }
  // An empty set gets a word of its own, so that a failure message shows "nothing" rather than an
  // empty string.
  return names.empty() ? "nothing" : names;
}

// A running command in these rows is an update, started from its button with the focus left
// where the lock put it.
WindowState From(CommandPhase phase, PendingAction pending) {
  // With no command there is no starting button and no locked focus to record. The pending action
  // is still passed on, because a close asked for in a message box can wait while the window is
  // idle.
  if (phase == Idle) {
    return {.Phase = phase, .Pending = pending, .StartedBy = std::nullopt, .FocusWhileLocked = {}};
  }
  // The starting button matters for the CommandEnd rows: kPGMLoad is why they expect CallPerson.
  // With kVersion here the same rows would expect no call, as the version query case in the last
  // test shows.
  return {
      .Phase = phase, .Pending = pending, .StartedBy = kPGMLoad, .FocusWhileLocked = kUsingDongle};
}

// Each row builds its state afresh and makes one call of Next, so no row depends on the one
// before. A click while Watching is not carried out at once: it is stored as pending and
// StopWatching is requested, and CommandEnd then turns Version into StartVersion or Update into
// StartUpdate.
TEST(WindowState, EachEventInEachState) {
  struct Case {
    // Running ignores the three buttons, and so does Closing. Watching is entered from Running by
    // Confirmation, which also gives the controls back; ConfirmationTimeLeft alone does not lead
    // there.
    CommandPhase phase;
    // There is one slot for what is to happen next. A confirmed update replaces a waiting Version,
    // but a version click leaves a waiting Close in place.
    PendingAction pending;
    // The three close events differ in effect. Close on a live command moves to Closing and lets
    // CommandEnd close the window. CloseWhileProgramming is refused with a message unless the
    // window is idle. CloseInBox waits as Pend::Close until BoxReturned asks for RetryClose.
    EventKind event;
    // A click that starts a command leaves the phase at Idle, since the move to Running belongs to
    // CommandStart. In other phases CommandStart changes nothing.
    CommandPhase nextPhase;
    // BoxReturned clears a waiting Close as it requests the retry, so one request is retried once.
    // CloseInBox with Version already waiting finds the slot taken and goes straight to Closing,
    // dropping the version query.
    PendingAction nextPending;
    // An empty set is an expectation too: the event must then cause no action.
    // EngineEnablesControls, for instance, does nothing while Running or Closing, so the controls
    // stay locked.
    WindowActions actions;
  };
  // clang-format off
  const Case cases[] = {
    // phase    pending        event                   next phase  next pending   actions
    {Idle,     Pend::None,    VersionClick,           Idle,     Pend::None,    {StartVersion}},
    {Running,  Pend::None,    VersionClick,           Running,  Pend::None,    {}},
    {Watching, Pend::None,    VersionClick,           Watching, Pend::Version, {StopWatching}},
    {Watching, Pend::Close,   VersionClick,           Watching, Pend::Close,   {StopWatching}},
    {Closing,  Pend::None,    VersionClick,           Closing,  Pend::None,    {}},

    {Idle,     Pend::None,    UpdateClick,            Idle,     Pend::None,    {StartUpdate}},
    {Running,  Pend::None,    UpdateClick,            Running,  Pend::None,    {}},
    {Watching, Pend::None,    UpdateClick,            Watching, Pend::None,    {AskUpdateAgain}},
    {Closing,  Pend::None,    UpdateClick,            Closing,  Pend::None,    {}},

    {Idle,     Pend::None,    UpdateAgainYes,         Idle,     Pend::None,    {}},
    {Running,  Pend::None,    UpdateAgainYes,         Running,  Pend::None,    {}},
    {Watching, Pend::None,    UpdateAgainYes,         Watching, Pend::Update,  {StopWatching}},
    {Watching, Pend::Version, UpdateAgainYes,         Watching, Pend::Update,  {StopWatching}},
    {Closing,  Pend::None,    UpdateAgainYes,         Closing,  Pend::None,    {}},

    {Idle,     Pend::None,    BrowseClick,            Idle,     Pend::None,    {OpenBrowse}},
    {Running,  Pend::None,    BrowseClick,            Running,  Pend::None,    {}},
    {Watching, Pend::None,    BrowseClick,            Watching, Pend::None,    {OpenBrowse}},
    {Closing,  Pend::None,    BrowseClick,            Closing,  Pend::None,    {}},

    {Idle,     Pend::None,    CommandStart,           Running,  Pend::None,    {}},
    {Idle,     Pend::Close,   CommandStart,           Running,  Pend::Close,   {}},
    {Running,  Pend::None,    CommandStart,           Running,  Pend::None,    {}},
    {Watching, Pend::Version, CommandStart,           Watching, Pend::Version, {}},
    {Closing,  Pend::None,    CommandStart,           Closing,  Pend::None,    {}},

    {Idle,     Pend::None,    Close,                  Idle,     Pend::None,    {CloseNow}},
    {Running,  Pend::None,    Close,                  Closing,  Pend::None,    {}},
    {Watching, Pend::None,    Close,                  Closing,  Pend::None,    {}},
    {Watching, Pend::Update,  Close,                  Closing,  Pend::None,    {}},
    {Closing,  Pend::None,    Close,                  Closing,  Pend::None,    {}},

    {Idle,     Pend::None,    CloseWhileProgramming,  Idle,     Pend::None,    {CloseNow}},
    {Running,  Pend::None,    CloseWhileProgramming,  Running,  Pend::None,    {ShowCloseRefused}},
    {Closing,  Pend::None,    CloseWhileProgramming,  Closing,  Pend::None,    {ShowCloseRefused}},

    {Idle,     Pend::None,    CloseInBox,             Idle,     Pend::Close,   {}},
    {Running,  Pend::None,    CloseInBox,             Running,  Pend::Close,   {}},
    {Watching, Pend::None,    CloseInBox,             Watching, Pend::Close,   {}},
    {Watching, Pend::Version, CloseInBox,             Closing,  Pend::None,    {}},
    {Closing,  Pend::None,    CloseInBox,             Closing,  Pend::Close,   {}},

    {Idle,     Pend::Close,   BoxReturned,            Idle,     Pend::None,    {RetryClose}},
    {Running,  Pend::Close,   BoxReturned,            Running,  Pend::None,    {RetryClose}},
    {Running,  Pend::None,    BoxReturned,            Running,  Pend::None,    {}},
    {Watching, Pend::Version, BoxReturned,            Watching, Pend::Version, {}},
    {Closing,  Pend::Close,   BoxReturned,            Closing,  Pend::None,    {RetryClose}},

    {Idle,     Pend::None,    Confirmation,           Idle,     Pend::None,    {ShowConfirmation}},
    {Running,  Pend::None,    Confirmation,           Watching, Pend::None,
     {GiveControlsBack, CallPerson, ShowConfirmation}},
    {Running,  Pend::Close,   Confirmation,           Watching, Pend::Close,
     {GiveControlsBack, CallPerson, ShowConfirmation}},
    {Watching, Pend::None,    Confirmation,           Watching, Pend::None,    {ShowConfirmation}},
    {Closing,  Pend::None,    Confirmation,           Closing,  Pend::None,    {ShowConfirmation}},

    {Idle,     Pend::None,    ConfirmationTimeLeft,   Idle,     Pend::None,    {}},
    {Running,  Pend::None,    ConfirmationTimeLeft,   Running,  Pend::None,    {}},
    {Watching, Pend::None,    ConfirmationTimeLeft,   Watching, Pend::None,    {ShowConfirmation}},
    {Closing,  Pend::None,    ConfirmationTimeLeft,   Closing,  Pend::None,    {ShowConfirmation}},

    {Idle,     Pend::None,    EngineEnablesControls,  Idle,     Pend::None,    {EnableControls}},
    {Running,  Pend::None,    EngineEnablesControls,  Running,  Pend::None,    {}},
    {Watching, Pend::None,    EngineEnablesControls,  Watching, Pend::None,    {EnableControls}},
    {Closing,  Pend::None,    EngineEnablesControls,  Closing,  Pend::None,    {}},

    {Idle,     Pend::None,    CommandEnd,             Idle,     Pend::None,    {}},
    {Running,  Pend::None,    CommandEnd,             Idle,     Pend::None,    {CallPerson}},
    {Watching, Pend::None,    CommandEnd,             Idle,     Pend::None,    {CallPerson}},
    {Watching, Pend::Version, CommandEnd,             Idle,     Pend::None,    {StartVersion}},
    {Watching, Pend::Update,  CommandEnd,             Idle,     Pend::None,    {StartUpdate}},
    {Closing,  Pend::None,    CommandEnd,             Idle,     Pend::None,    {CloseWindow}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The trace lasts until the end of this pass of the loop and so names the row for all three
    // checks below, for example "Watching waiting for Version, CommandEnd".
    SCOPED_TRACE(std::string(kPhaseNames[static_cast<int>(c.phase)]) + " waiting for " +
                 kPendingNames[static_cast<int>(c.pending)] + ", " +
                 kEventNames[static_cast<int>(c.event)]);
    // The focus is where the lock put it, wherever an event says where it is.
    const WindowStep step = Next(From(c.phase, c.pending), {c.event, kUsingDongle});
    // Comparing names makes a failure readable. One side has to be a std::string, because
    // EXPECT_EQ on two C string pointers would compare their addresses instead of their text.
    EXPECT_EQ(kPhaseNames[static_cast<int>(step.State.Phase)],
              std::string(kPhaseNames[static_cast<int>(c.nextPhase)]));
    EXPECT_EQ(kPendingNames[static_cast<int>(step.State.Pending)],
              std::string(kPendingNames[static_cast<int>(c.nextPending)]));
    // The expected set goes through the same function as the actual one, so a missing action and a
    // surplus one both show up as a difference in the text.
    EXPECT_EQ(Names(step.Actions), Names(c.actions));
  }
}

// A command's whole life, from the click to its end: where the focus goes then, and whether the
// person is called.
TEST(WindowState, AtItsEndTheFocusGoesBackToTheButtonUnlessMovedAndAnUpdateCallsThePerson) {
  // These cases run several events in a row, with each state coming from the step before, and so
  // cover what the table above cannot: what the start and the lock leave behind for the end to
  // use.
  struct Case {
    const char* name;
    // Empty stands for a command that no button started. There is then no button to return the
    // focus to, and the person is not called.
    std::optional<ControlId> startedBy;
    ControlId focusAtEnd;
    // Empty means that the step asks for no focus change, so the focus stays where it is.
    std::optional<ControlId> focus;
    bool called;
  };
  // clang-format off
  const Case cases[] = {
    {"version query",              kVersion,     kUsingDongle, kVersion,     false},
    {"update",                     kPGMLoad,     kUsingDongle, kPGMLoad,     true},
    {"update, focus moved",        kPGMLoad,     kIPAddress,   std::nullopt, true},
    {"no button",                  std::nullopt, kUsingDongle, std::nullopt, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The default state is Idle, the phase in which CommandStart takes effect. The control in the
    // event means the starting button here; in the next two events it is the control that has the
    // focus.
    WindowState state = Next({}, {CommandStart, c.startedBy}).State;
    // This has to come between start and end: it records where the lock left the focus, which is
    // what CommandEnd compares its own focus with.
    state = Next(state, {ControlsLocked, kUsingDongle}).State;
    // No Confirmation was sent, so the command ends straight from Running, and the call to the
    // person comes from this step alone.
    const WindowStep end = Next(state, {CommandEnd, c.focusAtEnd});
    // For the update with moved focus, kIPAddress differs from the recorded kUsingDongle, so the
    // person has gone elsewhere and is left there. With kUsingDongle at the end, the focus returns
    // to kPGMLoad.
    EXPECT_EQ(end.Focus, c.focus);
    EXPECT_EQ(end.Actions.Has(CallPerson), c.called);
    // A starting button or a locked focus left over would carry into the next command and could
    // send the focus to the wrong place at its end.
    EXPECT_EQ(end.State, WindowState{}) << "nothing of the command is left";
  }
}

}  // namespace
