#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qnf::driver {

// A controller profile as the simulator plays it and as its images are laid out, written from
// the controller table independently of the tool.
struct TProfile {
  std::uint8_t ReportedModel;  // what the boot loader answers to "I1."
  std::uint8_t ImageModel;     // the model byte in the image
  int LoaderType;
  std::size_t FileLength, FlashSize, Start, IdAddress, BlockSize;
};

//                                  reported image type  file     flash    start  id     block
inline constexpr TProfile kProfile0B{0x0B, 0x0B, 8, 0x4000, 0x4000, 0xC00, 0xBFC, 64};
inline constexpr TProfile kProfile2F{0x2F, 0x20, 6, 0x10000, 0x10000, 0xC00, 0xBFC, 512};

// The simulator's options for a boot loader of `profile`, answering the wake-up at once.
inline std::vector<std::wstring> BootLoaderOptions(const TProfile& profile) {
  return {L"--mode",         L"bootloader",
          L"--model",        std::to_wstring(profile.ReportedModel),
          L"--loader-type",  std::to_wstring(profile.LoaderType),
          L"--start-offset", std::to_wstring(profile.Start),
          L"--flash-size",   std::to_wstring(profile.FlashSize),
          L"--wake-reply",   L"."};
}

// An image that is erased (0xFF) but for its model byte and `dataLength` bytes from the start,
// none of them 0xFF, so that each of their blocks is sent.
inline std::vector<std::uint8_t> ImageOf(const TProfile& profile, std::size_t dataLength) {
  std::vector<std::uint8_t> image(profile.FileLength, 0xFF);
  for (std::size_t i = 0; i < dataLength; ++i) {
    image[profile.Start + i] = static_cast<std::uint8_t>((i * 31 + 7) % 0xFF);
  }
  image[profile.IdAddress] = profile.ImageModel;
  return image;
}

// What the flash holds after `image` is programmed: nothing below the start offset is written.
inline std::vector<std::uint8_t> FlashAfter(const TProfile& profile,
                                            std::vector<std::uint8_t> image) {
  std::fill(image.begin(), image.begin() + static_cast<long>(profile.Start), 0xFF);
  image.resize(profile.FlashSize, 0xFF);
  return image;
}

}  // namespace qnf::driver
