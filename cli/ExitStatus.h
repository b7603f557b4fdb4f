#pragma once

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/Translation.h"
#include "protocol/CommandOutcome.h"

namespace qnf::cli {

// How the program ends, one row per outcome of a command. None, "no command has run", is the
// refused command line. The rows are in the order of their status, as --help lists them; each
// takes its name, for scripts and logs, from the outcome's, which traces use as well.
struct ExitStatusRow {
  constexpr ExitStatusRow(CommandOutcome outcome, int status, std::string_view meaning)
      : Outcome(outcome), Status(status), Name(OutcomeName(outcome)), Meaning(meaning) {}

  CommandOutcome Outcome;
  int Status;
  std::string_view Name;
  std::string_view Meaning;
};

// Columns: the outcome, the exit status, the meaning --help gives (marked for the catalogs).
inline constexpr std::array<ExitStatusRow, 19> kExitStatuses{{
    {CommandOutcome::VersionShown, 0,
     N_("version: the firmware version is shown, or that the controller waits in its boot loader")},
    {CommandOutcome::Complete, 0, N_("update: every MCU is programmed")},
    {CommandOutcome::Confirmed, 0,
     N_("update --confirm: programmed, and after its power cycle the controller runs a version "
        "other than before")},
    {CommandOutcome::ConfirmedSameVersion, 0,
     N_("update --confirm: programmed, and after its power cycle the controller runs the version "
        "it ran before, as expected (--expect-same-version, or the history has this image "
        "confirmed as that version)")},
    {CommandOutcome::UpdateFailed, 1,
     N_("programming failed; cycle power to the controller and try again")},
    {CommandOutcome::None, 2,
     N_("the command line was refused (a malformed entry guard, a trace file that cannot be "
        "opened, a trace that replay cannot read); nothing was sent")},
    {CommandOutcome::CannotConnect, 3, N_("no controller answered")},
    {CommandOutcome::NotUserUpgradeable, 4, N_("refused: the controller is not user-upgradeable")},
    {CommandOutcome::UseUsbLoader, 5, N_("refused: the controller is updated with the USB loader")},
    {CommandOutcome::NotSupported, 6, N_("refused: this updater does not support the controller")},
    {CommandOutcome::FileOpenError, 7,
     N_("the image file cannot be opened (missing, no access, or not a regular file)")},
    {CommandOutcome::WrongFileSize, 8, N_("the image's size is not the controller model's")},
    {CommandOutcome::WrongModelByte, 9, N_("the image is for another controller model")},
    {CommandOutcome::SystemError, 10,
     N_("a socket or name error, a simulator that replay cannot start, or another failure no "
        "command foresees")},
    {CommandOutcome::NoVersionReply, 11,
     N_("the controller answered detection but not the version request")},
    {CommandOutcome::InvalidEntryGuard, 12,
     N_("the engine refused the entry guard (the command line checks it first)")},
    {CommandOutcome::NotConfirmed, 13,
     N_("update --confirm: programmed, but the controller did not come back in its application "
        "within the wait (or the watching was stopped)")},
    {CommandOutcome::SameVersionUnproven, 15,
     N_("update --confirm: programmed, but after its power cycle the controller runs the version "
        "it "
        "ran before: the new firmware may carry that version, or the controller kept its old "
        "firmware (--expect-same-version when the same version is expected)")},
    {CommandOutcome::Stopped, 130, N_("stopped by Ctrl-C during detection or the version query")},
}};

// Every outcome has its row (checked below); a value outside them counts as a failure no command
// foresees.
constexpr int ExitStatusOf(CommandOutcome outcome) {
  int unforeseen = 0;
  for (const ExitStatusRow& row : kExitStatuses) {
    if (row.Outcome == outcome) return row.Status;
    if (row.Outcome == CommandOutcome::SystemError) unforeseen = row.Status;
  }
  return unforeseen;
}

inline constexpr int kBadUsageStatus = ExitStatusOf(CommandOutcome::None);

// The one failure that is no outcome of the engine's: a replay whose command went otherwise than
// its trace recorded, whatever outcome the command itself had. Listed by --help among the rows, in
// the order of its status.
struct OwnFailureRow {
  int Status;
  std::string_view Name;
  std::string_view Meaning;
};
inline constexpr OwnFailureRow kBehavedDifferently{
    14, "behaved-differently",
    N_("replay: the tool sent or received other datagrams than the trace, ended otherwise or "
       "showed "
       "other texts, or the simulated controller found it diverging")};

// The ending of a run for several controllers (two or more --address) in which some did not end
// as a success, whatever each one's outcome; each one's is in its row of the table, or in its JSON
// line. Listed by --help among the rows, in the order of its status.
inline constexpr OwnFailureRow kSomeFailed{
    16, "some-failed",
    N_("several --address: at least one controller did not end as a success (with --confirm: was "
       "not confirmed); the table, or each JSON line, says which and how")};

// How a command ends: its exit status and the status's name.
struct CommandEnding {
  int Status;
  std::string_view Name;
};

// The ending of an engine outcome, failures and the update's own successes alike.
constexpr CommandEnding EndingOfOutcome(CommandOutcome outcome) {
  return {ExitStatusOf(outcome), OutcomeName(outcome)};
}

// Stopped is the last outcome.
static_assert(
    [] {
      for (int outcome = 0; outcome <= static_cast<int>(CommandOutcome::Stopped); ++outcome) {
        if (std::ranges::count(kExitStatuses, static_cast<CommandOutcome>(outcome),
                               &ExitStatusRow::Outcome) != 1) {
          return false;
        }
      }
      return true;
    }(),
    "one row per outcome");
static_assert(std::ranges::is_sorted(kExitStatuses, {}, &ExitStatusRow::Status),
              "rows in the order of their status");
// A script tells every failure from every other; only the two successes share 0.
static_assert(
    [] {
      for (std::size_t i = 1; i < kExitStatuses.size(); ++i) {
        if (kExitStatuses[i].Status == kExitStatuses[i - 1].Status &&
            kExitStatuses[i].Status != 0) {
          return false;
        }
      }
      return true;
    }(),
    "a status of its own for every failure");
static_assert(std::ranges::count(kExitStatuses, kBehavedDifferently.Status,
                                 &ExitStatusRow::Status) == 0 &&
                  kBehavedDifferently.Status != 0 && kBehavedDifferently.Status < 128,
              "the replay's failure has a status of its own, below those of signals");
static_assert(std::ranges::count(kExitStatuses, kBehavedDifferently.Name, &ExitStatusRow::Name) ==
                  0,
              "and a name of its own");
static_assert(ExitStatusOf(CommandOutcome::Complete) == 0 &&
                  ExitStatusOf(CommandOutcome::VersionShown) == 0,
              "success is 0");
static_assert(
    [] {
      for (const ExitStatusRow& row : kExitStatuses) {
        if (row.Status == kSomeFailed.Status || row.Name == kSomeFailed.Name) return false;
      }
      return kSomeFailed.Status != kBehavedDifferently.Status &&
             kSomeFailed.Name != kBehavedDifferently.Name && kSomeFailed.Status < 128;
    }(),
    "the failure of several controllers has a status and a name of its own, below signals'");
// 128 + SIGINT, what a shell reports for a program that Ctrl-C ended.
static_assert(ExitStatusOf(CommandOutcome::Stopped) == 130);

}  // namespace qnf::cli
