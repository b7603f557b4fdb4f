#pragma once

#include <filesystem>

#include "window/WindowSettings.h"

// Where the window keeps its settings on Linux: the user's QSettings (organisation and
// application names set at start-up).
qnf::window::TSettingsStore& QtSettingsStore();

namespace window_settings {

// Where the traces of the last commands are kept: the user's state folder.
std::filesystem::path TraceFolder();

}  // namespace window_settings
