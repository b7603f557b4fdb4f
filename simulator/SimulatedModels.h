#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qnf::sim {

// The boards the simulator plays, one row per model, as the controller family documents them:
// how many MCUs, which boot loader, and what a firmware image for the model looks like. Kept here
// on its own, so that the simulator checks the tool rather than repeating it.
struct SimulatedModel {
  std::uint8_t ModelByte;  // the boot loader's answer to "I1.", the version's last two digits
  int McuCount;
  std::uint8_t LoaderType;
  std::size_t ImageSize;          // bytes in an image file
  std::size_t FlashSize;          // bytes of flash per MCU that blocks reach
  std::uint32_t StartOffset;      // where the first block lands
  std::uint32_t ModelByteOffset;  // where an image keeps its model byte
};

//  model  MCUs  type  image size  flash    start    model byte at
inline constexpr std::array<SimulatedModel, 10> kSimulatedModels{{
    {0x00, 2, 1, 0x5000, 0x4000, 0x200, 0x2},
    {0x02, 1, 1, 0x5000, 0x4000, 0x200, 0x2},
    {0x04, 2, 2, 0x8000, 0x8000, 0x600, 0xE},
    {0xA1, 1, 3, 0x8000, 0x8000, 0x600, 0xE},
    {0x06, 1, 5, 0x10000, 0x10000, 0x1400, 0xFFE0},
    {0x09, 1, 6, 0x20000, 0x20000, 0x7000, 0x6FFC},
    {0x0B, 1, 8, 0x4000, 0x4000, 0xC00, 0xBFC},
    {0x20, 1, 6, 0x10000, 0x10000, 0xC00, 0xBFC},
    {0x40, 1, 6, 0x80000, 0x80000, 0x10000, 0x7FFC},
    {0x88, 1, 6, 0x20000, 0x20000, 0x6000, 0x5FFC},
}};

static_assert([] {
  for (const SimulatedModel& m : kSimulatedModels) {
    if (m.FlashSize > m.ImageSize || m.ModelByteOffset >= m.ImageSize) return false;
    if (m.StartOffset >= m.FlashSize || m.McuCount < 1 || m.McuCount > 2) return false;
  }
  return true;
}());

// What the simulator plays unless told otherwise: a quick update, one MCU, small blocks.
inline constexpr std::uint8_t kDefaultModel = 0x0B;

// Blocks of data in the image the simulator writes.
inline constexpr std::size_t kImageDataBlocks = 4;

// Null for a model byte that no row has.
const SimulatedModel* FindSimulatedModel(std::uint8_t modelByte);

// An image for `model`: erased (0xFF) but for its model byte and kImageDataBlocks blocks of data
// from the start offset, none of it 0xFF, so that exactly those blocks are programmed.
std::vector<std::uint8_t> ModelImage(const SimulatedModel& model);

}  // namespace qnf::sim
