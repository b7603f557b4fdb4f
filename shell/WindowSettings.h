#pragma once

#include "window/WindowSettings.h"

// Where the window keeps its settings on Linux: the user's QSettings (organisation and
// application names set at start-up).
qnf::window::TSettingsStore& QtSettingsStore();
