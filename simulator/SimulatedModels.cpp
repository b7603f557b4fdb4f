/*
 * Finds a board's row in kSimulatedModels by its model byte and builds a firmware image from a
 * row, with the block size taken from the dialect of the row's loader type.
 */
#include "simulator/SimulatedModels.h"

#include <stdexcept>

#include "simulator/LoaderDialects.h"

namespace qnf::sim {
namespace {

constexpr std::uint8_t kErased = 0xFF;
// Below 0xFF, so no data byte reads as erased.
constexpr unsigned kDataPatternPeriod = 251;

}  // namespace

const SimulatedModel* FindSimulatedModel(std::uint8_t modelByte) {
  for (const SimulatedModel& model : kSimulatedModels) {
    if (model.ModelByte == modelByte) return &model;
  }
  return nullptr;
}

std::vector<std::uint8_t> ModelImage(const SimulatedModel& model) {
  const LoaderDialect* dialect = FindLoaderDialect(model.LoaderType);
  if (dialect == nullptr) throw std::invalid_argument("no boot loader speaks this model's type");
  std::vector<std::uint8_t> image(model.ImageSize, kErased);
  const std::size_t dataLength = kImageDataBlocks * dialect->BlockSize;
  for (std::size_t i = 0; i < dataLength; ++i) {
    // The bytes run 3, 10, 17 and so on; 251 is prime, so no value repeats within a period.
    image[model.StartOffset + i] = static_cast<std::uint8_t>((i * 7 + 3) % kDataPatternPeriod);
  }
  // Written after the data, so it stands even where a data block covers its offset.
  image[model.ModelByteOffset] = model.ModelByte;
  return image;
}

}  // namespace qnf::sim
