#pragma once

#include "window/WindowSettings.h"

// Where the window keeps its settings on Windows: the user's part of the registry, under
// HKEY_CURRENT_USER\Software\Quenlor\WiFiUpdate. A key "Window/Address" is the value "Address"
// of the key "Window" there, a string.
qnf::window::TSettingsStore& RegistrySettingsStore();
