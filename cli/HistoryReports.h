#pragma once

#include <span>
#include <string>
#include <string_view>

#include "update/UpdateHistory.h"

namespace qnf::cli {

// What `history` prints: one row a record, oldest first, in aligned columns under a head row:
// when, the label, the address, the model, the image, the versions before and after, how it
// ended. A field it has no value for reads "-".
std::string HistoryTable(std::span<const UpdateRecord> records);

// The same records as CSV (RFC 4180): a head row of the history's field names, then one row a
// record with every field; an empty field for a value it lacks. `lineEnd` ends every row.
std::string HistoryCsv(std::span<const UpdateRecord> records, std::string_view lineEnd = "\r\n");

// One CSV field: as it is, or in double quotes, its own doubled, when it holds a comma, a quote or
// a line break.
std::string CsvField(std::string_view text);

}  // namespace qnf::cli
