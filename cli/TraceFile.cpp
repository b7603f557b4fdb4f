/*
 * Loads a trace file into memory and hands its text to ReadTraceText, turning a failed open, an
 * excessive size or a system error into a reason for the caller.
 */
#include "cli/TraceFile.h"

#include <cstdint>
#include <span>
#include <string>
#include <system_error>

#include "update/ImageFile.h"

namespace qnf::cli {

std::variant<ReadTrace, TraceUnreadable> ReadTraceFile(const std::filesystem::path& file) {
  // Copied from char8_t to char byte for byte, so the name stays UTF-8.
  const std::u8string name = file.u8string();
  ImageFile opened;
  if (!opened.Open(std::string(name.begin(), name.end()))) {
    std::error_code ignored;
    // Asked only after the open failed, to choose the message; this overload reports errors
    // without throwing.
    if (!std::filesystem::exists(file, ignored)) return TraceUnreadable{"no such file"};
    return TraceUnreadable{"it cannot be opened: " + opened.OpenFailure()};
  }
  try {
    const std::int64_t size = opened.Size();
    if (size > kLargestTraceBytes) {
      return TraceUnreadable{"it is " + std::to_string(size) +
                             " bytes, far larger than any trace the tool writes (" +
                             std::to_string(kLargestTraceBytes) + " bytes at most)"};
    }
    // The size check above bounds this allocation.
    std::string text(static_cast<std::size_t>(size), '\0');
    opened.ReadFromStart(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    return ReadTraceText(text);
  } catch (const std::system_error& failed) {
    return TraceUnreadable{"it cannot be read: " + std::string(failed.what())};
  }
}

}  // namespace qnf::cli
