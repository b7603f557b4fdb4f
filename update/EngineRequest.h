#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/CommandOutcome.h"
#include "protocol/Commands.h"
#include "transport/ComPort.h"
#include "update/ModelTable.h"

namespace qnf {

// How a trace ends when check found the controller ready: the name the command line's report of
// it goes by.
inline constexpr std::string_view kReadyToUpdateName = "ready-to-update";

// An image file's bytes as read once, with what tells them apart: one read serves every
// controller of a run, and what is recorded is what is programmed.
struct ImageBytes {
  std::string Name;  // as the person gave it, in the file system's encoding
  std::vector<std::uint8_t> Bytes;
  std::string Sha256;  // of Bytes, 64 lower-case hex digits
};

// What a command asks of the engine, as a value: everything it reads is here, taken when the
// person started it, except the dongle tick, which the front-end answers live.
struct EngineRequest {
  std::string Address;  // as the person gave it
  // The controller's UDP port; another only for a simulator on a port of its own.
  std::uint16_t Port = kControllerPort;
  bool Dongle = false;  // the tick when the command started, for the trace and the record
  std::string EntryGuard{kEntryGuard};
  // Update and check: the image file's name, in the file system's encoding (UTF-8 on Windows).
  std::string Image;
  // How the trace and the history name the image; empty: as Image.
  std::string ImageNamed;
  // The image already read (many controllers from one run); none: the engine reads Image.
  std::shared_ptr<const ImageBytes> ImageRead;
  // After a complete update, how long to watch the power cycle; zero: not at all.
  std::chrono::milliseconds ConfirmWait{0};
  // The same version after the power cycle is expected (the person said so).
  bool SameVersionExpected = false;
  // Update: the history file its record goes to; none: no record (a replay's controller).
  std::optional<std::filesystem::path> History;
  std::optional<std::string> Label;  // what the person named the vehicle or the job
  // Where the command's trace goes; none: no trace. TraceTitle heads it: the command as given.
  std::optional<std::filesystem::path> Trace;
  std::string TraceTitle;
  // A trace that cannot be written refuses the command (the command line's --trace); without,
  // the command runs untraced (a window's trace is no reason to refuse a command).
  bool TraceRequired = true;
};

// What a command came to, as a value the front-end shows and reports.
struct EngineResult {
  CommandOutcome Outcome = CommandOutcome::None;
  bool Ready = false;              // check: every check passed, the update would program
  bool TraceUnwritable = false;    // the trace asked for could not be opened: nothing was sent
  bool Traced = false;             // the command's trace was written
  bool ControllerReached = false;  // detection found a controller
  bool BootLoader = false;         // it was found in its boot loader
  // The model as the controller reported it and as the model table normalised it; none unread.
  std::optional<std::uint8_t> RawModel;
  std::optional<std::uint8_t> Model;
  ProgrammingProfile Profile;  // the profile the checks selected; MCUCount 0 when none
  std::string VersionShown;    // version: the text the status line shows
  std::string VersionBefore;   // update: what it ran when found; empty from a boot loader
  std::string VersionAfter;    // update: what it runs after the power cycle, once read
  // The image as the command read it: its size and the SHA-256 of the bytes read; none unread.
  std::optional<std::int64_t> ImageSize;
  std::optional<std::string> ImageSha256;
  std::shared_ptr<const ImageBytes> Image;
  // What the person was last shown: the status line, the last box and its details.
  std::string LastStatus;
  std::string LastBox;
  std::string LastBoxDetails;
  // What the watching of the power cycle said, its ending last.
  std::vector<std::string> Confirmations;
  std::chrono::steady_clock::duration Duration{};
  // The history record that could not be written, in the system's words; none: written, or none
  // was due.
  std::optional<std::string> HistoryFailure;
};

}  // namespace qnf
