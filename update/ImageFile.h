#pragma once

#include <cstdint>
#include <span>
#include <string>

// A firmware image file, opened for reading only: the update never writes to it, so an image on
// read-only media or protected on purpose still programs. Errors after the open are thrown as
// std::system_error with the system's text.
class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile() { Close(); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // False when the file does not exist, is not a regular file, or cannot be read.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return Descriptor >= 0; }

  std::int64_t Size() const;
  // Reads exactly into.size() bytes from the start of the file; a file cut short throws.
  void ReadFromStart(std::span<std::uint8_t> into) const;

 private:
  int Descriptor = -1;
};
