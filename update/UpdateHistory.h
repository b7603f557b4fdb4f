#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnf {

// The outcome of an update whose record says it started programming and that has no ending: the
// computer or the program died, or the power went, in the middle.
inline constexpr std::string_view kUnfinishedOutcome = "unfinished";

// One update that reached the controller, as the history keeps it: which controller, which image
// (by its SHA-256 as well as its name), the versions before and after, and how it ended. The
// history is a file of one JSON object a line (JSON Lines), appended to and never rewritten, so
// that a crash or a power loss can never take an earlier record with it. An update that goes on
// to programming is recorded twice under one id: as unfinished before its first boot-loader
// entry command, and with its ending after; the ending stands for both. Texts are UTF-8.
struct UpdateRecord {
  std::string Time;         // when it started, local, ISO 8601 with the offset from UTC
  std::string ToolVersion;  // as the window's title shows it, "1.89"
  std::string Address;
  bool Dongle = false;
  std::optional<std::string> Model;  // as the model table shows it, "0x0B"; none when not read
  std::optional<int> Mcus;           // none when no profile was chosen
  std::string Image;                 // the file's name as given
  std::optional<std::int64_t> ImageSize;
  std::optional<std::string> ImageSha256;
  std::optional<std::string> VersionBefore;  // none when it was found in its boot loader
  std::optional<std::string> VersionAfter;   // none unless its power cycle was watched to the end
  std::string Outcome;                       // the outcome's name, as the exit statuses name it
  double DurationSeconds = 0;                // to a tenth
  std::optional<std::string> Trace;          // the command's trace file
  std::optional<std::string> Label;          // what the person named the vehicle or the job
  std::optional<std::string> Id;             // ties an update's ending to its start

  bool operator==(const UpdateRecord&) const = default;
};

// The record as the history file writes it, and back; the field names are the file's.
nlohmann::json RecordJson(const UpdateRecord& record);
// Throws nlohmann::json::exception when a field the record needs is missing or of another type.
UpdateRecord RecordFromJson(const nlohmann::json& object);

// Where the history is kept: history.jsonl in the user's state folder, beside the window's
// traces.
std::filesystem::path UpdateHistoryFile();

// Appends the record as one line, durably (AppendLineDurably), making the folder when missing.
// Throws std::system_error.
void AppendUpdateRecord(const std::filesystem::path& file, const UpdateRecord& record);

// An id no other update has: the time to the microsecond and random bits.
std::string NewUpdateId();

// The history read back, oldest first by start. A line that is no whole record (cut short by a
// crash, or damaged) is skipped with a warning that names its line; empty lines are passed over.
// A record with the id of an earlier one is that update's ending and takes the earlier's place.
struct HistoryReading {
  bool Found = false;  // false: there is no history yet
  std::vector<UpdateRecord> Records;
  std::vector<std::string> Warnings;
};
// With `last` > 0, only the last `last` records, and the warnings of the lines from the first of
// them on: what lies before them was not needed. Throws std::system_error when the file is there
// but cannot be read.
HistoryReading ReadUpdateHistory(const std::filesystem::path& file, std::size_t last = 0);

// The versions that updates with the image of this SHA-256 were confirmed running after their power
// cycle, as the newest records of the history have them; none when there is no history or it
// cannot be read. Read-only, bounded whatever the file holds, and it never throws: the look-up
// only spares the person a doubt.
std::vector<std::string> VersionsConfirmedOf(const std::filesystem::path& file,
                                             std::string_view sha256);

// "2026-12-16T18:32:29+01:00": the local time of `when`, with its offset from UTC.
std::string IsoLocalTime(std::chrono::system_clock::time_point when);

}  // namespace qnf
