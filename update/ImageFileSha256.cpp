#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/Sha256.h"
#include "update/ImageFile.h"

std::optional<std::string> ImageFile::Sha256Of(const std::string& path) {
  ImageFile file;
  if (!file.Open(path)) return std::nullopt;
  try {
    const std::int64_t size = file.Size();
    if (size < 0 || size > kLargestHashed) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.ReadFromStart(bytes);
    return qnf::Sha256Hex(bytes);
  } catch (const std::exception&) {
    // A file cut short meanwhile, a read error, or a hash the system refused: no identity to give.
    return std::nullopt;
  }
}
