#include <windows.h>
// After windows.h, on which they build.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/StateFolder.h"

namespace qnf {
namespace {

constexpr wchar_t kProgramFolder[] = L"WiFiUpdate";

}  // namespace

std::filesystem::path StateFolder() {
  std::filesystem::path base;
  PWSTR known = nullptr;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) base = known;
  ::CoTaskMemFree(known);
  if (base.empty()) {
    // A profile without local application data still has a temporary folder.
    wchar_t temporary[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temporary);
    if (length > 0 && length <= MAX_PATH) base = std::wstring(temporary, length);
  }
  return base / kProgramFolder;
}

}  // namespace qnf
