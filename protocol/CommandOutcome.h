#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qnf {

// How the last command ended, for what reports more than a status line: the command line's exit
// status, and the last lines of every trace.
enum class CommandOutcome {
  None,                // no command has run
  VersionShown,        // the version, or the boot loader's readiness, is in the status line
  Complete,            // every MCU programmed and finished
  CannotConnect,       // no controller answered
  NoVersionReply,      // the controller answered detection but not the version request
  NotUserUpgradeable,  // refusals of the model table
  UseUsbLoader,
  NotSupported,
  FileOpenError,      // the image file cannot be opened
  WrongFileSize,      // the image's size is not the model's
  WrongModelByte,     // the image is for another model
  UpdateFailed,       // programming failed; the controller needs a power cycle
  InvalidEntryGuard,  // the configured guard is not four printable ASCII characters
  SystemError,        // a failure no command foresees: socket, name, file, conversion
  // After an update, the watching through the controller's power cycle:
  Confirmed,             // its application runs again, with a version other than before
  ConfirmedSameVersion,  // its application runs again, with the version before, as expected
  NotConfirmed,          // it did not come back in its application within the wait
  SameVersionUnproven,   // the version before, unexpected: new firmware, or the old one kept?
  Stopped,               // ended on request before it was done
};

struct CommandOutcomeName {
  CommandOutcome Outcome;
  std::string_view Name;
};

// One name per outcome, for scripts and for support: the command line's exit statuses go by these
// names, and traces end with them. None is the command line that was refused, as no command ran.
inline constexpr std::array<CommandOutcomeName, 19> kCommandOutcomeNames{{
    {CommandOutcome::None, "bad-usage"},
    {CommandOutcome::VersionShown, "version-shown"},
    {CommandOutcome::Complete, "complete"},
    {CommandOutcome::CannotConnect, "cannot-connect"},
    {CommandOutcome::NoVersionReply, "no-version-reply"},
    {CommandOutcome::NotUserUpgradeable, "not-user-upgradeable"},
    {CommandOutcome::UseUsbLoader, "usb-loader"},
    {CommandOutcome::NotSupported, "not-supported"},
    {CommandOutcome::FileOpenError, "file-open-error"},
    {CommandOutcome::WrongFileSize, "wrong-file-size"},
    {CommandOutcome::WrongModelByte, "wrong-model-byte"},
    {CommandOutcome::UpdateFailed, "update-failed"},
    {CommandOutcome::InvalidEntryGuard, "invalid-entry-guard"},
    {CommandOutcome::SystemError, "system-error"},
    {CommandOutcome::Confirmed, "confirmed"},
    {CommandOutcome::ConfirmedSameVersion, "confirmed-same-version"},
    {CommandOutcome::NotConfirmed, "not-confirmed"},
    {CommandOutcome::SameVersionUnproven, "same-version-unproven"},
    {CommandOutcome::Stopped, "stopped"},
}};

// Rows in the order of the outcomes, so that every outcome has exactly its own.
static_assert(
    [] {
      for (std::size_t i = 0; i < kCommandOutcomeNames.size(); ++i) {
        if (kCommandOutcomeNames[i].Outcome != static_cast<CommandOutcome>(i)) return false;
      }
      return kCommandOutcomeNames.back().Outcome == CommandOutcome::Stopped;
    }(),
    "one row per outcome, in their order");
static_assert(
    [] {
      for (std::size_t i = 0; i < kCommandOutcomeNames.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (kCommandOutcomeNames[i].Name == kCommandOutcomeNames[j].Name) return false;
        }
      }
      return true;
    }(),
    "a name of its own for every outcome");

constexpr std::string_view OutcomeName(CommandOutcome outcome) {
  for (const CommandOutcomeName& row : kCommandOutcomeNames) {
    if (row.Outcome == outcome) return row.Name;
  }
  return OutcomeName(CommandOutcome::SystemError);
}

}  // namespace qnf
