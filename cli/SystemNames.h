#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qnf::cli {

// The words after the program's name, in UTF-8. Windows hands main() its words in the ANSI code
// page, where a folder named outside it arrives as question marks, so there they are read again
// as UTF-16 from the system; elsewhere they are argv as given.
std::vector<std::string> ProgramWords(int argc, char** argv);

// The file that a name from ProgramWords names, as the system's file calls take it; nothing for
// a name that no file can have.
std::optional<std::filesystem::path> FilePathOf(const std::string& name);

}  // namespace qnf::cli
