#pragma once

#include <cstdint>
#include <span>

#include "update/ModelTable.h"

namespace qnf {

// What flash programming sends to every MCU for one image under one profile, worked out before
// any traffic. The update and the reports on an image (inspect, check) take it from here, so
// both trim the image by the same rule.
struct ProgrammingPlan {
  std::uint8_t LoaderType = 0;
  int McuCount = 0;
  std::int32_t BlockSize = 0;
  std::int32_t Start = 0;         // the first byte sent: the profile's StartAddress
  std::int32_t End = 0;           // sent up to here: trailing 0xFF trimmed, then a whole block
  std::int32_t BlocksPerMcu = 0;  // at least one, also when the range is empty

  bool operator==(const ProgrammingPlan&) const = default;
};

// `image` holds at least FlashLength - 4 bytes. Throws std::invalid_argument for a LoaderType that
// no dialect has or a flash area outside the image.
ProgrammingPlan PlanProgramming(const ProgrammingProfile& profile,
                                std::span<const std::uint8_t> image);

}  // namespace qnf
