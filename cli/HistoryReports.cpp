/*
 * Turns update records into text, either a table for reading or CSV for programs. The table takes
 * a selection of fields, shortens the time and marks missing values with "-". The CSV is driven by
 * kCsvColumns, which pairs each column's name with the function that fetches its value; HistoryCsv
 * walks that array once for the head row and once per record, passing every field through
 * CsvField. Both keep the order of the records they are given.
 */
#include "cli/HistoryReports.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <vector>

#include "cli/TextColumns.h"
#include "platform/Translation.h"
#include "trace/PortTrace.h"

namespace qnf::cli {
namespace {

constexpr std::string_view kNone = "-";

// An absent value and an empty one read the same in the table, so neither leaves a gap in a row.
std::string OrNone(const std::optional<std::string>& text) {
  return text && !text->empty() ? OneLine(*text) : std::string(kNone);
}

// "2026-12-16 18:32:29" from the record's ISO 8601 time; a time written otherwise as it is.
std::string ShownTime(const std::string& time) {
  // "2026-12-16T18:32:29" is 19 characters with the T at index 10. What follows, such as a
  // fraction or a zone offset, is cut off without converting the time. The length is tested first,
  // so that index 10 exists when it is read.
  if (time.size() < 19 || time[10] != 'T') return OneLine(time);
  std::string shown = time.substr(0, 19);
  shown[10] = ' ';
  return shown;
}

// Seconds rounded to one decimal: 75.26 gives "75.3". snprintf keeps within the buffer, so a
// number too long for it would be cut short.
std::string Tenths(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// An absent number gives an empty field, while a recorded 0 gives "0", so the two stay apart in
// the CSV.
template <class T>
std::string NumberOrEmpty(const std::optional<T>& value) {
  return value ? std::to_string(*value) : std::string();
}

// The CSV's columns: every field of the history file, under its name there, in its order.
struct CsvColumn {
  std::string_view Name;
  // A plain function pointer: the lambdas below capture nothing and so convert to it, which lets
  // the table be constexpr.
  std::string (*Value)(const UpdateRecord& record);
};

// clang-format off
constexpr CsvColumn kCsvColumns[] = {
    {"time",           [](const UpdateRecord& r) { return r.Time; }},
    {"tool_version",   [](const UpdateRecord& r) { return r.ToolVersion; }},
    {"address",        [](const UpdateRecord& r) { return r.Address; }},
    {"dongle",         [](const UpdateRecord& r) { return std::string(r.Dongle ? "true" : "false"); }},
    {"model",          [](const UpdateRecord& r) { return r.Model.value_or(""); }},
    {"mcus",           [](const UpdateRecord& r) { return NumberOrEmpty(r.Mcus); }},
    {"image",          [](const UpdateRecord& r) { return r.Image; }},
    {"image_size",     [](const UpdateRecord& r) { return NumberOrEmpty(r.ImageSize); }},
    {"image_sha256",   [](const UpdateRecord& r) { return r.ImageSha256.value_or(""); }},
    {"version_before", [](const UpdateRecord& r) { return r.VersionBefore.value_or(""); }},
    {"version_after",  [](const UpdateRecord& r) { return r.VersionAfter.value_or(""); }},
    {"outcome",        [](const UpdateRecord& r) { return r.Outcome; }},
    {"duration_s",     [](const UpdateRecord& r) { return Tenths(r.DurationSeconds); }},
    {"trace",          [](const UpdateRecord& r) { return r.Trace.value_or(""); }},
    {"label",          [](const UpdateRecord& r) { return r.Label.value_or(""); }},
};
// clang-format on

}  // namespace

std::string HistoryTable(std::span<const UpdateRecord> records) {
  // The values are the history's own (its outcome words too), as support and scripts read them.
  std::vector<std::vector<std::string>> rows{{std::string(Tr("time")), std::string(Tr("label")),
                                              std::string(Tr("address")), std::string(Tr("model")),
                                              std::string(Tr("image")), std::string(Tr("version")),
                                              std::string(Tr("outcome"))}};
  for (const UpdateRecord& record : records) {
    rows.push_back({ShownTime(record.Time), OrNone(record.Label), OneLine(record.Address),
                    OrNone(record.Model), OneLine(record.Image),
                    OrNone(record.VersionBefore) + " -> " + OrNone(record.VersionAfter),
                    OneLine(record.Outcome)});
  }
  return AlignedColumns(rows);
}

// Quotes are added only where needed. For example, 5" x, y becomes "5"" x, y": the inner quote is
// doubled and the whole is wrapped, so the comma no longer splits the field.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string HistoryCsv(std::span<const UpdateRecord> records, std::string_view lineEnd) {
  std::string text;
  // Writes one row, with `field` giving the text for a column. Head and records share it, so their
  // columns cannot drift apart. The comma goes before each field but the first, leaving none at
  // the end of a row.
  const auto row = [&text, lineEnd](const auto& field) {
    for (std::size_t i = 0; i < std::size(kCsvColumns); ++i) {
      if (i > 0) text += ',';
      text += CsvField(field(kCsvColumns[i]));
    }
    text += lineEnd;
  };
  row([](const CsvColumn& column) { return std::string(column.Name); });
  for (const UpdateRecord& record : records) {
    row([&record](const CsvColumn& column) { return column.Value(record); });
  }
  return text;
}

}  // namespace qnf::cli
