#include "update/UpdateHistory.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>
#include <unordered_map>

#include "platform/DurableAppend.h"
#include "platform/LocalTime.h"
#include "platform/StateFolder.h"
#include "platform/SystemErrorText.h"
#include "protocol/CommandOutcome.h"

namespace qnf {
namespace {

using nlohmann::json;

constexpr auto kHistoryFileName = "history.jsonl";

// What the look-up of an image's confirmed versions reads at most: the newest part of the file,
// thousands of records, and lines no longer than a record ever is. Anything may be in the file.
constexpr std::uintmax_t kLookupBytes = 4 * 1024 * 1024;
constexpr std::size_t kLongestRecordLine = 64 * 1024;

// A path as the person reads it: UTF-8 on every system.
std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

template <class T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// A field that may be missing or null; one of another type throws.
template <class T>
std::optional<T> Optional(const json& object, const char* key) {
  const auto field = object.find(key);
  if (field == object.end() || field->is_null()) return std::nullopt;
  return field->get<T>();
}

// The seconds since the epoch that a calendar time would be in UTC, for the difference of two.
std::int64_t SecondsAsUtc(const std::tm& time) {
  using namespace std::chrono;
  const sys_days date = year{time.tm_year + 1900} / month{static_cast<unsigned>(time.tm_mon + 1)} /
                        day{static_cast<unsigned>(time.tm_mday)};
  return std::int64_t{date.time_since_epoch().count()} * 86400 + time.tm_hour * 3600 +
         time.tm_min * 60 + time.tm_sec;
}

}  // namespace

std::string IsoLocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t time = std::chrono::system_clock::to_time_t(when);
  const std::tm local = LocalTime(time);
  // The offset as the system applied it to this very moment, summer time included.
  const std::int64_t offset = SecondsAsUtc(local) - SecondsAsUtc(UtcTime(time));
  const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
  return text;
}

json RecordJson(const UpdateRecord& record) {
  json object{{"time", record.Time},
              {"tool_version", record.ToolVersion},
              {"address", record.Address},
              {"dongle", record.Dongle},
              {"model", OrNull(record.Model)},
              {"mcus", OrNull(record.Mcus)},
              {"image", record.Image},
              {"image_size", OrNull(record.ImageSize)},
              {"image_sha256", OrNull(record.ImageSha256)},
              {"version_before", OrNull(record.VersionBefore)},
              {"version_after", OrNull(record.VersionAfter)},
              {"outcome", record.Outcome},
              {"duration_s", record.DurationSeconds},
              {"trace", OrNull(record.Trace)},
              {"label", OrNull(record.Label)}};
  // Only an update that went on to programming has one, in both its records.
  if (record.Id) object["id"] = *record.Id;
  return object;
}

UpdateRecord RecordFromJson(const json& object) {
  UpdateRecord record;
  record.Time = object.at("time").get<std::string>();
  record.ToolVersion = Optional<std::string>(object, "tool_version").value_or("");
  record.Address = object.at("address").get<std::string>();
  record.Dongle = Optional<bool>(object, "dongle").value_or(false);
  record.Model = Optional<std::string>(object, "model");
  record.Mcus = Optional<int>(object, "mcus");
  record.Image = object.at("image").get<std::string>();
  record.ImageSize = Optional<std::int64_t>(object, "image_size");
  record.ImageSha256 = Optional<std::string>(object, "image_sha256");
  record.VersionBefore = Optional<std::string>(object, "version_before");
  record.VersionAfter = Optional<std::string>(object, "version_after");
  record.Outcome = object.at("outcome").get<std::string>();
  record.DurationSeconds = Optional<double>(object, "duration_s").value_or(0);
  record.Trace = Optional<std::string>(object, "trace");
  record.Label = Optional<std::string>(object, "label");
  record.Id = Optional<std::string>(object, "id");
  return record;
}

std::filesystem::path UpdateHistoryFile() {
  return StateFolder() / kHistoryFileName;
}

void AppendUpdateRecord(const std::filesystem::path& file, const UpdateRecord& record) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  // Bytes that are not UTF-8 (a file name in another encoding) become U+FFFD rather than failing
  // the record.
  AppendLineDurably(file,
                    RecordJson(record).dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

std::string NewUpdateId() {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::random_device random;
  char text[64];
  std::snprintf(text, sizeof text, "%llx-%08x%08x", static_cast<unsigned long long>(micros),
                random(), random());
  return text;
}

HistoryReading ReadUpdateHistory(const std::filesystem::path& file, std::size_t last) {
  HistoryReading reading;
  std::vector<int> recordLines;
  std::vector<int> warningLines;
  std::unordered_map<std::string, std::size_t> placeOfId;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found) return reading;
  if (ec) throw std::system_error(ec);
  // A FIFO would hold the open until something writes to it.
  if (status.type() == std::filesystem::file_type::directory) {
    throw std::system_error(std::make_error_code(std::errc::is_a_directory));
  }
  if (status.type() != std::filesystem::file_type::regular) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument));
  }
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
  reading.Found = true;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    try {
      UpdateRecord record = RecordFromJson(json::parse(line));
      // An ending takes its start's place.
      if (record.Id) {
        const auto [start, isNew] = placeOfId.try_emplace(*record.Id, reading.Records.size());
        if (!isNew) {
          reading.Records[start->second] = std::move(record);
          continue;
        }
      }
      reading.Records.push_back(std::move(record));
      recordLines.push_back(number);
    } catch (const json::exception&) {
      reading.Warnings.push_back("line " + std::to_string(number) + " of " + PathText(file) +
                                 " is no whole record (cut short, or damaged): skipped");
      warningLines.push_back(number);
    }
  }
  if (in.bad()) throw std::system_error(std::make_error_code(std::errc::io_error));
  if (last > 0 && reading.Records.size() >= last) {
    const std::size_t dropped = reading.Records.size() - last;
    const int firstLine = recordLines[dropped];
    reading.Records.erase(reading.Records.begin(),
                          reading.Records.begin() + static_cast<std::ptrdiff_t>(dropped));
    const auto kept =
        std::ranges::find_if(warningLines, [firstLine](int n) { return n > firstLine; });
    reading.Warnings.erase(reading.Warnings.begin(),
                           reading.Warnings.begin() + (kept - warningLines.begin()));
  }
  return reading;
}

std::vector<std::string> VersionsConfirmedOf(const std::filesystem::path& file,
                                             std::string_view sha256) {
  std::vector<std::string> versions;
  if (sha256.empty()) return versions;
  std::error_code ec;
  // Only a regular file: a FIFO would hold the open until something writes to it.
  if (!std::filesystem::is_regular_file(file, ec)) return versions;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return versions;
  std::ifstream in(file, std::ios::binary);
  if (!in) return versions;
  const std::uintmax_t from = size > kLookupBytes ? size - kLookupBytes : 0;
  in.seekg(static_cast<std::streamoff>(from));
  std::string tail(static_cast<std::size_t>(std::min(size - from, kLookupBytes)), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  tail.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  std::string_view rest(tail);
  // Read from the middle of a line, the first is no whole record.
  if (from > 0) rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(rest.size(), end + 1));
    if (line.size() > kLongestRecordLine) continue;
    // A line cut short by a crash, or damaged, is passed over as the history's reader does.
    try {
      const UpdateRecord record = RecordFromJson(json::parse(line));
      const bool confirmed = record.Outcome == OutcomeName(CommandOutcome::Confirmed) ||
                             record.Outcome == OutcomeName(CommandOutcome::ConfirmedSameVersion);
      if (confirmed && record.ImageSha256 == sha256 && record.VersionAfter &&
          std::ranges::find(versions, *record.VersionAfter) == versions.end()) {
        versions.push_back(*record.VersionAfter);
      }
    } catch (const json::exception&) {
    }
  }
  return versions;
}

}  // namespace qnf
