#pragma once

#include <string>

namespace qnf::cli {

inline constexpr auto kProgramName = "wifiupdate-cli";

// The synopsis, shown after a refused command line.
std::string UsageText();
// The synopsis, every option and every exit status: --help.
std::string HelpText();

}  // namespace qnf::cli
