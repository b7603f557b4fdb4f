#pragma once

#include <filesystem>
#include <string_view>

namespace qnf {

// Appends `line`, which ends in '\n', to the regular file `file`, made when missing, so that a
// crash or a power loss takes at most the line being written, never one before it: the file is
// opened for appending, the line goes in one write at its end, and the data is on the disk
// (fsync; on Windows FlushFileBuffers) before it returns. When the file does not end in '\n', its
// last line cut short by an earlier crash, the new line starts on a line of its own, so that it
// is whole. Anything but a regular file is refused without waiting. Throws std::system_error with
// the system's code (worded by SystemErrorText).
void AppendLineDurably(const std::filesystem::path& file, std::string_view line);

}  // namespace qnf
