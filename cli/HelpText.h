#pragma once

#include <string>

namespace qnf::cli {

inline constexpr auto kProgramName = "wifiupdate-cli";

// "wifiupdate-cli" and the project's version: --version.
std::string ProgramVersionText();
// The synopsis, shown after a refused command line.
std::string UsageText();
// The synopsis, every option and every exit status: --help.
std::string HelpText();

}  // namespace qnf::cli
