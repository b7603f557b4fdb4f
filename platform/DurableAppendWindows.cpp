#include <windows.h>

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/DurableAppend.h"

namespace qnf {
namespace {

[[noreturn]] void RaiseFileError(DWORD error) {
  throw std::system_error(static_cast<int>(error), std::system_category());
}

struct File {
  ~File() {
    if (Handle != INVALID_HANDLE_VALUE) ::CloseHandle(Handle);
  }
  HANDLE Handle = INVALID_HANDLE_VALUE;
};

}  // namespace

void AppendLineDurably(const std::filesystem::path& file, std::string_view line) {
  // Appending only, without FILE_WRITE_DATA: every write goes to the end of the file, whoever
  // else appends meanwhile. The wide name opens any name the file system holds.
  File out;
  out.Handle = ::CreateFileW(file.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out.Handle == INVALID_HANDLE_VALUE) RaiseFileError(::GetLastError());
  // Devices (NUL, COM1) and pipes are no record files.
  if (::GetFileType(out.Handle) != FILE_TYPE_DISK) RaiseFileError(ERROR_INVALID_PARAMETER);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(out.Handle, &size)) RaiseFileError(::GetLastError());

  std::string text;
  if (size.QuadPart > 0) {
    const auto at = static_cast<std::uint64_t>(size.QuadPart - 1);
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    char last = '\n';
    DWORD got = 0;
    if (!::ReadFile(out.Handle, &last, 1, &got, &where)) RaiseFileError(::GetLastError());
    if (got == 1 && last != '\n') text += '\n';
  }
  text += line;

  DWORD written = 0;
  if (!::WriteFile(out.Handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
    RaiseFileError(::GetLastError());
  }
  if (written != text.size()) RaiseFileError(ERROR_HANDLE_DISK_FULL);
  if (!::FlushFileBuffers(out.Handle)) RaiseFileError(::GetLastError());
}

}  // namespace qnf
