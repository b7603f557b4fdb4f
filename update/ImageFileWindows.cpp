#include <windows.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/SystemErrorText.h"
#include "platform/WideText.h"
#include "update/ImageFile.h"

namespace {

// A file error whose what() is the system's own text, once and in UTF-8: a text given to
// std::system_error besides the code comes before the C++ library's, which is in the ANSI code
// page.
class FileError : public std::system_error {
 public:
  explicit FileError(const std::error_code& ec)
      : std::system_error(ec), Text(qnf::SystemErrorText(ec)) {}
  const char* what() const noexcept override { return Text.what(); }

 private:
  // Copied without throwing, as an exception must be.
  std::runtime_error Text;
};

[[noreturn]] void RaiseFileError(DWORD error) {
  throw FileError(std::error_code(static_cast<int>(error), std::system_category()));
}

HANDLE Native(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// One ReadFile moves at most a DWORD's worth.
constexpr std::size_t kLargestRead = 1u << 30;

}  // namespace

// The name is UTF-8, as both front-ends hand it over: the wide call opens any name the file
// system holds, where the ANSI one would know only the code page's characters. Others may go on
// reading and writing the file, as they may on POSIX.
bool ImageFile::Open(const std::string& path) {
  Close();
  Failure.clear();
  const auto failed = [this](DWORD error) {
    Failure =
        qnf::SystemErrorText(std::error_code(static_cast<int>(error), std::system_category()));
    return false;
  };
  const std::optional<std::wstring> name = qnf::WideFromUtf8(path);
  if (!name) return failed(ERROR_NO_UNICODE_TRANSLATION);
  const HANDLE file = ::CreateFileW(name->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failed(::GetLastError());
  // Devices (NUL, COM1) and pipes are not image files; a folder does not open without
  // FILE_FLAG_BACKUP_SEMANTICS.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    Failure = kNotARegularFile;
    return false;
  }
  if (!::GetFileInformationByHandle(file, &info)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    return failed(error);
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(file);
    Failure = kNotARegularFile;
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
    // The file was cut short since its size was taken.
    if (n == 0) RaiseFileError(ERROR_HANDLE_EOF);
    done += n;
  }
}
