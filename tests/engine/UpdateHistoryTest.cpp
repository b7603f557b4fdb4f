// The history of updates: its records as JSON lines, written durably and read back past a line a
// crash cut short. Runs on Linux and, in the Windows unit tests, under Wine.

#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"
#include "trace/PortTrace.h"
#include "transport/ComPort.h"
#include "update/UpdateEngine.h"
#include "update/UpdateHistory.h"

namespace qnf {
namespace {

using nlohmann::json;

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

UpdateRecord FullRecord() {
  UpdateRecord record;
  record.Time = "2026-12-16T18:32:29+01:00";
  record.ToolVersion = "1.89";
  record.Address = "192.0.2.10";
  record.Dongle = true;
  record.Model = "0x0B";
  record.Mcus = 1;
  record.Image = "fw \"7\", \xC3\xA9.QNF";
  record.ImageSize = 16384;
  record.ImageSha256 = "57569ef534f152351077cbedf5cee6652719926959d2ef104f745e7d0e082d9e";
  record.VersionBefore = "1.3.0B";
  record.VersionAfter = "1.4.0B";
  record.Outcome = "confirmed";
  record.DurationSeconds = 12.3;
  record.Trace = "/tmp/update.trace";
  record.Label = "Truck 7, left";
  return record;
}

TEST(UpdateRecord, IsOneJsonObjectWithTheHistorysFieldsAndReadsBackAsItWas) {
  UpdateRecord sparse = FullRecord();
  sparse.Dongle = false;
  sparse.Model = sparse.ImageSha256 = sparse.VersionBefore = sparse.VersionAfter = std::nullopt;
  sparse.Trace = sparse.Label = std::nullopt;
  sparse.Mcus = std::nullopt;
  sparse.ImageSize = std::nullopt;
  for (const UpdateRecord& record : {FullRecord(), sparse}) {
    const json object = RecordJson(record);
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    const std::vector<std::string> fields{
        "address",    "dongle",       "duration_s", "image",         "image_sha256",
        "image_size", "label",        "mcus",       "model",         "outcome",
        "time",       "tool_version", "trace",      "version_after", "version_before"};
    EXPECT_EQ(keys, fields);
    EXPECT_EQ(RecordFromJson(json::parse(object.dump())), record);
  }
  const json full = RecordJson(FullRecord());
  EXPECT_EQ(full.at("duration_s").dump(), "12.3");
  EXPECT_EQ(full.at("mcus"), 1);
  EXPECT_EQ(RecordJson(sparse).at("version_before"), nullptr);
}

TEST(UpdateHistory, SkipsALineCutShortWithAWarningAndTheNextRecordIsWhole) {
  const ScratchFolder folder;
  const std::filesystem::path file = folder.Path() / "state" / "history.jsonl";
  EXPECT_FALSE(ReadUpdateHistory(file).Found);

  UpdateRecord first = FullRecord();
  first.Label = "first";
  UpdateRecord second = FullRecord();
  second.Label = "second";
  AppendUpdateRecord(file, first);
  AppendUpdateRecord(file, second);
  const std::string whole = Read(file);
  ASSERT_EQ(std::count(whole.begin(), whole.end(), '\n'), 2) << whole;

  // A damaged line between them, an empty line, and the last cut short in the middle of a write.
  {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << whole.substr(0, whole.find('\n') + 1) << "{\"time\": 3\n\n"
        << whole.substr(whole.find('\n') + 1) << whole.substr(0, 40);
  }
  HistoryReading reading = ReadUpdateHistory(file);
  EXPECT_TRUE(reading.Found);
  ASSERT_EQ(reading.Records.size(), 2u);
  EXPECT_EQ(reading.Records[0], first);
  EXPECT_EQ(reading.Records[1], second);
  ASSERT_EQ(reading.Warnings.size(), 2u);
  EXPECT_TRUE(reading.Warnings[0].starts_with("line 2 of ")) << reading.Warnings[0];
  EXPECT_TRUE(reading.Warnings[1].starts_with("line 5 of ")) << reading.Warnings[1];
  EXPECT_NE(reading.Warnings[1].find("history.jsonl"), std::string::npos) << reading.Warnings[1];

  UpdateRecord third = FullRecord();
  third.Label = "third";
  AppendUpdateRecord(file, third);
  reading = ReadUpdateHistory(file);
  ASSERT_EQ(reading.Records.size(), 3u);
  EXPECT_EQ(reading.Records[2], third);
  EXPECT_EQ(reading.Warnings.size(), 2u) << "the cut line stays alone on its line";
}

// An update's start and its ending under one id read as the ending, in the start's place; a start
// with no ending reads as unfinished; a history of records without ids reads as before.
TEST(History, AnEndingTakesItsStartsPlaceAndAStartAloneIsUnfinished) {
  const ScratchFolder folder;
  const std::filesystem::path file = folder.Path() / "history.jsonl";
  UpdateRecord old = FullRecord();
  old.Label = "before ids";
  UpdateRecord started = FullRecord();
  started.Outcome = std::string(kUnfinishedOutcome);
  started.Id = "a";
  UpdateRecord killed = started;
  killed.Id = "b";
  killed.Label = "killed";
  UpdateRecord ended = started;
  ended.Outcome = "complete";
  ended.VersionAfter = "1.4.0B";
  for (const UpdateRecord& record : {old, started, killed, ended}) AppendUpdateRecord(file, record);

  const HistoryReading reading = ReadUpdateHistory(file);
  ASSERT_EQ(reading.Records.size(), 3u);
  EXPECT_EQ(reading.Records[0], old);
  EXPECT_EQ(reading.Records[1], ended);
  EXPECT_EQ(reading.Records[2].Outcome, "unfinished");
  EXPECT_EQ(reading.Records[2].Label, "killed");
  EXPECT_TRUE(reading.Warnings.empty());
  // The last one asked for is the update that started last.
  EXPECT_EQ(ReadUpdateHistory(file, 1).Records, std::vector<UpdateRecord>{reading.Records[2]});
}

// The versions an image was confirmed running as: only confirmed updates of that very image
// count, past damaged lines, and whatever the file holds the look-up stays bounded.
TEST(VersionsConfirmedOf, FindsOnlyConfirmedUpdatesOfThisImage) {
  const ScratchFolder folder;
  const std::filesystem::path file = folder.Path() / "state" / "history.jsonl";
  const std::string sha = FullRecord().ImageSha256.value();
  EXPECT_TRUE(VersionsConfirmedOf(file, sha).empty()) << "no history yet";

  const auto record = [](std::string outcome, std::string after, std::string image) {
    UpdateRecord r = FullRecord();
    r.Outcome = std::move(outcome);
    r.VersionAfter = std::move(after);
    r.ImageSha256 = std::move(image);
    return r;
  };
  const std::string other(64, 'a');
  AppendUpdateRecord(file, record("confirmed", "1.4.0B", sha));
  AppendUpdateRecord(file, record("same-version-unproven", "1.3.0B", sha));
  AppendUpdateRecord(file, record("not-confirmed", "1.5.0B", sha));
  AppendUpdateRecord(file, record("confirmed", "2.0.0B", other));
  AppendUpdateRecord(file, record("confirmed-same-version", "1.4.0B", sha));
  AppendUpdateRecord(file, record("confirmed-same-version", "1.6.0B", sha));
  // A line cut short by a crash at the end.
  std::ofstream(file, std::ios::binary | std::ios::app) << Read(file).substr(0, 60);

  EXPECT_EQ(VersionsConfirmedOf(file, sha), (std::vector<std::string>{"1.4.0B", "1.6.0B"}));
  EXPECT_EQ(VersionsConfirmedOf(file, other), std::vector<std::string>{"2.0.0B"});
  EXPECT_TRUE(VersionsConfirmedOf(file, std::string(64, 'b')).empty());
  EXPECT_TRUE(VersionsConfirmedOf(file, "").empty());
}

TEST(VersionsConfirmedOf, ReadsOnlyTheNewestPartOfAHostileFile) {
  const ScratchFolder folder;
  const std::filesystem::path file = folder.Path() / "history.jsonl";
  const std::string sha = FullRecord().ImageSha256.value();
  UpdateRecord old = FullRecord();
  old.VersionAfter = "0.9.0B";
  UpdateRecord recent = FullRecord();
  recent.VersionAfter = "1.4.0B";
  AppendUpdateRecord(file, old);
  // Megabytes of one line with no end, then a record.
  std::ofstream(file, std::ios::binary | std::ios::app)
      << std::string(12 * 1024 * 1024, '{') << "\n";
  AppendUpdateRecord(file, recent);

  EXPECT_EQ(VersionsConfirmedOf(file, sha), std::vector<std::string>{"1.4.0B"});
  // A folder where the file should be is no history, nor is a FIFO, which would block the open.
  EXPECT_TRUE(VersionsConfirmedOf(folder.Path(), sha).empty());
#ifndef _WIN32
  const std::filesystem::path fifo = folder.Path() / "fifo.jsonl";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(VersionsConfirmedOf(fifo, sha).empty());
#endif
}

#ifndef _WIN32
// The offset is the one the system applies at that moment, summer time included.
TEST(IsoLocalTime, CarriesTheOffsetFromUtcOfThatMoment) {
  const char* const saved = std::getenv("TZ");
  const std::string kept = saved ? saved : "";
  struct Case {
    const char* zone;
    std::chrono::sys_seconds when;
    const char* text;
  };
  using namespace std::chrono;
  const sys_days winter = 2026y / December / 16;
  const sys_days summer = 2026y / July / 1;
  const Case cases[] = {
      {"UTC0", winter + 18h + 32min + 29s, "2026-12-16T18:32:29+00:00"},
      {"<+0530>-5:30", winter + 18h + 32min + 29s, "2026-12-17T00:02:29+05:30"},
      {"EST5EDT,M3.2.0,M11.1.0", winter + 18h, "2026-12-16T13:00:00-05:00"},
      {"EST5EDT,M3.2.0,M11.1.0", summer + 18h, "2026-07-01T14:00:00-04:00"},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(IsoLocalTime(system_clock::time_point(c.when)), c.text) << c.zone;
  }
  if (saved) {
    setenv("TZ", kept.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}
#endif

}  // namespace
}  // namespace qnf
