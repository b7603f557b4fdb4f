#pragma once

// The controllers and images the engine's and the command line's tests run against, each as the
// simulator plays it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "simulator/SimulatorConfig.h"

namespace qnf::controllers {

// Erased but for `dataLength` bytes from `start` and the model byte.
inline std::vector<std::uint8_t> SparseImage(std::size_t fileLength, std::size_t start,
                                             std::size_t dataLength, std::size_t modelByteAt,
                                             std::uint8_t modelByte) {
  std::vector<std::uint8_t> image(fileLength, 0xFF);
  for (std::size_t i = 0; i < dataLength; ++i) {
    image[start + i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  image[modelByteAt] = modelByte;
  return image;
}

// A controller waiting in its boot loader: its model code, its dialect, where its flash is
// programmed from and how large it is.
inline sim::SimulatorConfig BootLoader(std::uint8_t model, std::uint8_t loaderType,
                                       std::uint32_t start, std::size_t flashSize) {
  sim::SimulatorConfig config;
  config.Mode = sim::ControllerMode::BootLoader;
  config.ModelByte = model;
  config.LoaderType = loaderType;
  config.StartOffset = start;
  config.FlashSize = flashSize;
  return config;
}

// Model 0x0B: one MCU, a type-8 boot loader, a 0x4000-byte image programmed from 0xC00 with its
// model byte at 0xBFC.
inline constexpr std::size_t kType8FileLength = 0x4000;
inline constexpr std::size_t kType8Start = 0xC00;
inline constexpr std::size_t kType8ModelByteAt = 0xBFC;

inline sim::SimulatorConfig Type8BootLoader() {
  return BootLoader(0x0B, 8, kType8Start, kType8FileLength);
}

// Four 64-byte blocks: progress 25, 50, 75 and 100%.
inline std::vector<std::uint8_t> Type8Image(std::uint8_t modelByte = 0x0B,
                                            std::size_t fileLength = kType8FileLength) {
  return SparseImage(fileLength, kType8Start, 256, kType8ModelByteAt, modelByte);
}

// Model 0x09: one MCU, a type-6 boot loader, 512-byte blocks from 0x7000 of a 0x20000-byte image
// with its model byte at 0x6FFC.
inline sim::SimulatorConfig Type6BootLoader() {
  return BootLoader(0x09, 6, 0x7000, 0x20000);
}

// A controller running its application, which answers the version request with these digits.
inline sim::SimulatorConfig Application(std::string_view versionDigits) {
  sim::SimulatorConfig config;
  config.VersionReply = sim::VersionReplyFor(versionDigits);
  return config;
}

// Model 0x04, as an application reports it: two MCUs, type-2 boot loaders, a 0x8000-byte image
// programmed from 0x600 with its model byte at 0xE.
inline sim::SimulatorConfig TwoMcuApplication() {
  sim::SimulatorConfig config = Application("010304");
  config.McuCount = 2;
  config.LoaderType = 2;
  config.StartOffset = 0x600;
  config.FlashSize = 0x8000;
  return config;
}

// Three 64-byte blocks for each MCU.
inline std::vector<std::uint8_t> TwoMcuImage() {
  return SparseImage(0x8000, 0x600, 64 * 3, 0xE, 0x04);
}

}  // namespace qnf::controllers
