#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "update/ImageFile.h"

namespace {

// The system's own text for `error`, whatever the C++ library makes of Windows codes.
[[noreturn]] void RaiseFileError(DWORD error) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message(text ? text : "", length);
  ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  if (message.empty()) message = "Windows error " + std::to_string(error);
  throw std::system_error(static_cast<int>(error), std::system_category(), message);
}

HANDLE Native(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// One ReadFile moves at most a DWORD's worth.
constexpr std::size_t kLargestRead = 1u << 30;

}  // namespace

// The name is in the ANSI code page, as both front-ends hand it over; others may go on reading
// and writing the file, as they may on POSIX.
bool ImageFile::Open(const std::string& path) {
  Close();
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Devices (NUL, COM1) and pipes are not image files; a folder does not open without
  // FILE_FLAG_BACKUP_SEMANTICS.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(file);
    return false;
  }
  Handle = reinterpret_cast<std::intptr_t>(file);
  return true;
}

void ImageFile::Close() {
  if (Handle != kClosed) ::CloseHandle(Native(Handle));
  Handle = kClosed;
}

std::int64_t ImageFile::Size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(Native(Handle), &size)) RaiseFileError(::GetLastError());
  return static_cast<std::int64_t>(size.QuadPart);
}

void ImageFile::ReadFromStart(std::span<std::uint8_t> into) const {
  std::size_t done = 0;
  while (done < into.size()) {
    // An offset in OVERLAPPED reads from there on a synchronous handle, as pread does.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(done & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(done) >> 32);
    const auto wanted = static_cast<DWORD>(std::min(into.size() - done, kLargestRead));
    DWORD n = 0;
    if (!::ReadFile(Native(Handle), into.data() + done, wanted, &n, &at)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_HANDLE_EOF) RaiseFileError(error);
      n = 0;
    }
    if (n == 0) throw std::system_error(EIO, std::generic_category(), "Read beyond end of file");
    done += n;
  }
}
