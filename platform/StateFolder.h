#pragma once

#include <filesystem>

namespace qnf {

// Where the tool keeps what it writes for the person, traces and records: the user's state
// folder, $XDG_STATE_HOME/WiFiUpdate (~/.local/state/WiFiUpdate) on Linux, the user's local
// application data, %LOCALAPPDATA%\WiFiUpdate, on Windows. Not made here: who writes there makes
// it, and works on without it.
std::filesystem::path StateFolder();

}  // namespace qnf
