#pragma once

#include <fcntl.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"

// Firmware images written to a folder of their own, and a look at which of them this process
// holds open (Linux: read from /proc).
class ImageFiles {
 public:
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Where a file of that name lies in the folder, whether or not it was written.
  std::string PathOf(const std::string& name) const { return (Dir.Path() / name).string(); }

  std::string Folder() const { return Dir.Path().string(); }

  // How many of this process's descriptors point into the folder.
  int OpenInFolder() const { return static_cast<int>(AccessModesInFolder().size()); }

  // The access mode (O_RDONLY, O_WRONLY, O_RDWR) of each descriptor open in the folder.
  std::vector<int> AccessModesInFolder() const {
    std::vector<int> modes;
    const std::string folder = std::filesystem::canonical(Dir.Path()).string();
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const auto target = std::filesystem::read_symlink(fd.path(), ec);
      if (ec || target.string().rfind(folder + "/", 0) != 0) continue;
      std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
      std::string key;
      int flags = 0;
      while (info >> key) {
        if (key == "flags:") {
          info >> std::oct >> flags;
          break;
        }
      }
      modes.push_back(flags & O_ACCMODE);
    }
    return modes;
  }

 private:
  ScratchFolder Dir;
};

// An image that is 0xFF but for a few blocks of data after `start` and its model byte.
inline std::vector<std::uint8_t> MostlyErasedImage(std::size_t fileLength, std::size_t start,
                                                   std::size_t dataLength, std::size_t idAddress,
                                                   std::uint8_t modelByte, unsigned seed = 1) {
  std::vector<std::uint8_t> image(fileLength, 0xFF);
  std::mt19937 random(seed);
  for (std::size_t i = start; i < start + dataLength && i < fileLength; ++i) {
    image[i] = static_cast<std::uint8_t>(random());
  }
  image[idAddress] = modelByte;
  return image;
}
