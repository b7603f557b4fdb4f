#include "winshell/RegistrySettings.h"

#include <windows.h>
// After windows.h, on which it builds.

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>

#include "platform/WideText.h"
#include "winshell/Handles.h"

namespace {

constexpr wchar_t kProgramKey[] = L"Software\\Quenlor\\WiFiUpdate";

// Where a setting lives: the registry key below HKEY_CURRENT_USER and the value's name in it.
struct ValuePlace {
  std::wstring Key;
  std::wstring Name;
};

std::optional<ValuePlace> PlaceOf(std::string_view key) {
  const auto wide = qnf::WideFromUtf8(key);
  if (!wide) return std::nullopt;
  ValuePlace place{kProgramKey, *wide};
  if (const auto slash = wide->rfind(L'/'); slash != std::wstring::npos) {
    std::wstring folder = wide->substr(0, slash);
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    place.Key += L'\\' + folder;
    place.Name = wide->substr(slash + 1);
  }
  return place;
}

// Opens the registry afresh for every value, so that values written by another instance, or by a
// support person meanwhile, are seen.
class TRegistrySettingsStore : public qnf::window::TSettingsStore {
 public:
  std::optional<std::string> Read(std::string_view key) override {
    const auto place = PlaceOf(key);
    if (!place) return std::nullopt;
    // A value that grows between asking its size and reading it is asked for again.
    for (;;) {
      DWORD bytes = 0;
      if (::RegGetValueW(HKEY_CURRENT_USER, place->Key.c_str(), place->Name.c_str(), RRF_RT_REG_SZ,
                         nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
      }
      std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
      bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
      const LSTATUS status =
          ::RegGetValueW(HKEY_CURRENT_USER, place->Key.c_str(), place->Name.c_str(), RRF_RT_REG_SZ,
                         nullptr, value.data(), &bytes);
      if (status == ERROR_MORE_DATA) continue;
      if (status != ERROR_SUCCESS) return std::nullopt;
      value.resize(std::wcslen(value.c_str()));
      return qnf::Utf8FromWide(value);
    }
  }

  // A setting that cannot be written is lost without a word: it is a convenience for the next
  // start, no reason to stop the person's work.
  void Write(std::string_view key, std::string_view value) override {
    const auto place = PlaceOf(key);
    const auto text = qnf::WideFromUtf8(value);
    if (!place || !text) return;
    HKEY opened = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, place->Key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                          nullptr, &opened, nullptr) != ERROR_SUCCESS) {
      return;
    }
    const qnf::winshell::TRegistryKey keyHandle(opened);
    ::RegSetValueExW(opened, place->Name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(text->c_str()),
                     static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t)));
  }
};

}  // namespace

qnf::window::TSettingsStore& RegistrySettingsStore() {
  static TRegistrySettingsStore store;
  return store;
}
