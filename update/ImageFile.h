#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/Translation.h"

// A firmware image file, opened for reading only: the update never writes to it, so an image on
// read-only media or protected on purpose still programs. Errors after the open are thrown as
// std::system_error with the system's text. POSIX calls in ImageFile.cpp, Windows calls in
// ImageFileWindows.cpp.
class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile() { Close(); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // False when the file does not exist, is not a regular file, or cannot be read; OpenFailure
  // then says why.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return Handle != kClosed; }
  // Why the last Open failed, in the system's words (UTF-8); empty after one that succeeded.
  const std::string& OpenFailure() const { return Failure; }

  std::int64_t Size() const;
  // Reads exactly into.size() bytes from the start of the file; a file cut short throws.
  void ReadFromStart(std::span<std::uint8_t> into) const;

  // The largest file hashed: an image has at most a few hundred KiB, so anything far larger is no
  // image, and is not read.
  static constexpr std::int64_t kLargestHashed = 16 * 1024 * 1024;

  // The SHA-256 of the file at `path`, 64 lower-case hex digits, opened as Open opens it (without
  // waiting, regular files only) and read whole; none when it cannot be opened or read or is
  // larger than kLargestHashed. Never throws.
  static std::optional<std::string> Sha256Of(const std::string& path);

  // The size of the file at `path`, or none when it cannot be opened or sized; never throws.
  static std::optional<std::int64_t> SizeOf(const std::string& path) {
    ImageFile file;
    if (!file.Open(path)) return std::nullopt;
    try {
      return file.Size();
    } catch (const std::system_error&) {
      return std::nullopt;
    }
  }

 private:
  // A file descriptor, or a Windows HANDLE; both systems use -1 for none.
  static constexpr std::intptr_t kClosed = -1;
  // A device, a pipe or a folder opens, but is no image; the system has no word for that.
  static constexpr std::string_view kNotARegularFile = qnf::N_("Not a regular file");
  std::intptr_t Handle = kClosed;
  std::string Failure;
};
