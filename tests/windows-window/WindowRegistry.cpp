/*
 * Clears, writes and reads the window's text settings under HKEY_CURRENT_USER, so that tests can
 * prepare them before a start and check them after an exit. Removing and writing throw on failure,
 * because a test on wrong settings would mean nothing, while a failed read is an ordinary empty
 * result.
 */
#include "WindowRegistry.h"

#include <windows.h>

#include <stdexcept>
#include <vector>

namespace qnf::driver {
namespace {

std::wstring KeyPath(std::wstring_view subkey) {
  return std::wstring(kSettingsKey) + L'\\' + std::wstring(subkey);
}

}  // namespace

void RemoveSettings() {
  const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
  // A key that does not exist is already the wanted state, as on a first run.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    throw std::runtime_error("cannot remove the settings: Windows error " + std::to_string(status));
  }
}

void WriteSetting(std::wstring_view subkey, std::wstring_view name, std::wstring_view value) {
  const std::wstring text(value);
  const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, KeyPath(subkey).c_str(),
                                         std::wstring(name).c_str(), REG_SZ, text.c_str(),
                                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) {
    throw std::runtime_error("cannot write a setting: Windows error " + std::to_string(status));
  }
}

std::optional<std::wstring> ReadSetting(std::wstring_view subkey, std::wstring_view name) {
  DWORD bytes = 0;
  const std::wstring key = KeyPath(subkey), value(name);
  // The first call only asks for the size in bytes; the second fetches the text.
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                   &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1);
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr,
                   text.data(), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(text.data());
}

}  // namespace qnf::driver
