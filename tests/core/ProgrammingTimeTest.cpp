// What flash programming will send for an image, and how long that takes, worked out before any
// traffic.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "update/ProgrammingPlan.h"
#include "update/ProgrammingTime.h"

namespace qnf {
namespace {

using namespace std::chrono_literals;
using Image = std::vector<std::uint8_t>;

const ProgrammingProfile kTypeOneTwoMcus{2, 0x5000, 0x4000, 0x200, 0x2, 1};
const ProgrammingProfile kTypeEight{1, 0x4000, 0x4000, 0xC00, 0xBFC, 8};

Image Erased(const ProgrammingProfile& profile, std::vector<std::int32_t> set = {}) {
  Image image(static_cast<std::size_t>(profile.FileLength), 0xFF);
  image[static_cast<std::size_t>(profile.IDAddress)] = 0x00;
  for (const std::int32_t at : set) image[static_cast<std::size_t>(at)] = 0x5A;
  return image;
}

TEST(PlanProgramming, TrimsTheImageAsFlashProgrammingDoes) {
  struct Case {
    const char* name;
    ProgrammingProfile profile;
    std::vector<std::int32_t> set;
    ProgrammingPlan plan;
  };
  const Case cases[] = {
      // 128 bytes from 0x200: eight type-1 blocks for each of two MCUs.
      {"to a block's last byte", kTypeOneTwoMcus, {0x27F}, {1, 2, 16, 0x200, 0x280, 8}},
      // The image goes on past the flash area, up to 0x5000; nothing there is ever sent.
      {"data past the flash area", kTypeOneTwoMcus, {0x210, 0x4800}, {1, 2, 16, 0x200, 0x220, 2}},
      {"into the next block", kTypeEight, {0xC00, 0xC40}, {8, 1, 64, 0xC00, 0xC80, 2}},
      // Only the model byte below the start: one block all the same.
      {"nothing from the start", kTypeEight, {}, {8, 1, 64, 0xC00, 0xC00, 1}},
      {"the last four bytes alone", kTypeEight, {0x3FFC, 0x3FFF}, {8, 1, 64, 0xC00, 0xC00, 1}},
      {"up to FlashLength - 5", kTypeEight, {0x3FFB}, {8, 1, 64, 0xC00, 0x4000, 208}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlanProgramming(c.profile, Erased(c.profile, c.set)), c.plan);
  }
}

TEST(PlanProgramming, RefusesAnUnknownDialectAndAnImageShorterThanItsFlash) {
  ProgrammingProfile unknown = kTypeEight;
  unknown.LoaderType = 4;
  EXPECT_THROW(PlanProgramming(unknown, Erased(kTypeEight)), std::invalid_argument);
  EXPECT_THROW(PlanProgramming(kTypeEight, Image(0x3000, 0xFF)), std::invalid_argument);
}

TEST(EstimateProgrammingTime, AddsThePausesAndTheDonglesSerialLine) {
  // Always: 500 ms after entry, 100 ms on the way out; per MCU 2 x 100 ms of attention and
  // 500 ms after the select. Types 5 and 6: 200 ms per block, or per 128-character piece through
  // the dongle. Through the dongle every other block and its reply cross 9600 baud at ten bits
  // a character.
  struct Case {
    const char* name;
    ProgrammingPlan plan;
    std::chrono::milliseconds direct;
    std::chrono::milliseconds dongle;
  };
  const Case cases[] = {
      // 4 x (128 + 9) characters: 570.8 ms.
      {"type 8", {8, 1, 64, 0xC00, 0xD00, 4}, 1300ms, 1871ms},
      // 16 x (32 + 3) characters: 583.3 ms.
      {"type 1, two MCUs", {1, 2, 16, 0x200, 0x280, 8}, 2000ms, 2583ms},
      {"type 6", {6, 1, 512, 0x7000, 0x7600, 3}, 1900ms, 6100ms},
      {"type 5", {5, 1, 1024, 0x1400, 0x1800, 1}, 1500ms, 4500ms},
      // 896 blocks of 200 ms; 7168 pieces through the dongle.
      {"type 6, a full 512 KiB image", {6, 1, 512, 0x10000, 0x80000, 896}, 180500ms, 1434900ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EstimateProgrammingTime(c.plan, false), c.direct);
    EXPECT_EQ(EstimateProgrammingTime(c.plan, true), c.dongle);
  }
  EXPECT_THROW(EstimateProgrammingTime({4, 1, 64, 0, 64, 1}, false), std::invalid_argument);
}

}  // namespace
}  // namespace qnf
