#pragma once

#include <filesystem>
#include <variant>

#include "transport/TraceReading.h"

namespace qnf::cli {

// A trace file, read as a customer's file must be: opened without waiting and only when it is a
// regular file (a FIFO or a device is refused at once, as an image is), its size checked against
// kLargestTraceBytes before anything is read. One that cannot be read says why, in the system's
// words where it has them.
std::variant<ReadTrace, TraceUnreadable> ReadTraceFile(const std::filesystem::path& file);

}  // namespace qnf::cli
