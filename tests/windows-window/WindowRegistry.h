#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qnf::driver {

// The window's settings in the registry of the user running it: subkeys "Window" and
// "Controller" of this key.
inline constexpr auto kSettingsKey = L"Software\\Quenlor\\WiFiUpdate";

void RemoveSettings();
void WriteSetting(std::wstring_view subkey, std::wstring_view name, std::wstring_view value);
// A text value; nothing when the value is missing or not text.
std::optional<std::wstring> ReadSetting(std::wstring_view subkey, std::wstring_view name);

}  // namespace qnf::driver
