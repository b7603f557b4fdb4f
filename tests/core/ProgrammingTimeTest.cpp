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

const ProgrammingProfile kTypeOneTwoMcus{.MCUCount = 2,
                                         .FileLength = 0x5000,
                                         .FlashLength = 0x4000,
                                         .StartAddress = 0x200,
                                         .IDAddress = 0x2,
                                         .LoaderType = 1};
const ProgrammingProfile kTypeEight{.MCUCount = 1,
                                    .FileLength = 0x4000,
                                    .FlashLength = 0x4000,
                                    .StartAddress = 0xC00,
                                    .IDAddress = 0xBFC,
                                    .LoaderType = 8};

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
  // clang-format off
  const Case cases[] = {
      // 128 bytes from 0x200: eight type-1 blocks for each of two MCUs.
      {.name = "to a block's last byte",    .profile = kTypeOneTwoMcus, .set = {0x27F},
       .plan = {.LoaderType = 1, .McuCount = 2, .BlockSize = 16,
                .Start = 0x200, .End = 0x280, .BlocksPerMcu = 8}},
      // The image goes on past the flash area, up to 0x5000; nothing there is ever sent.
      {.name = "data past the flash area",  .profile = kTypeOneTwoMcus, .set = {0x210, 0x4800},
       .plan = {.LoaderType = 1, .McuCount = 2, .BlockSize = 16,
                .Start = 0x200, .End = 0x220, .BlocksPerMcu = 2}},
      {.name = "into the next block",       .profile = kTypeEight,      .set = {0xC00, 0xC40},
       .plan = {.LoaderType = 8, .McuCount = 1, .BlockSize = 64,
                .Start = 0xC00, .End = 0xC80, .BlocksPerMcu = 2}},
      // Only the model byte below the start: one block all the same.
      {.name = "nothing from the start",    .profile = kTypeEight,      .set = {},
       .plan = {.LoaderType = 8, .McuCount = 1, .BlockSize = 64,
                .Start = 0xC00, .End = 0xC00, .BlocksPerMcu = 1}},
      {.name = "the last four bytes alone", .profile = kTypeEight,      .set = {0x3FFC, 0x3FFF},
       .plan = {.LoaderType = 8, .McuCount = 1, .BlockSize = 64,
                .Start = 0xC00, .End = 0xC00, .BlocksPerMcu = 1}},
      {.name = "up to FlashLength - 5",     .profile = kTypeEight,      .set = {0x3FFB},
       .plan = {.LoaderType = 8, .McuCount = 1, .BlockSize = 64,
                .Start = 0xC00, .End = 0x4000, .BlocksPerMcu = 208}},
  };
  // clang-format on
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
  // clang-format off
  const Case cases[] = {
      // 4 x (128 + 9) characters: 570.8 ms.
      {.name = "type 8",
       .plan = {.LoaderType = 8, .McuCount = 1, .BlockSize = 64,
                .Start = 0xC00, .End = 0xD00, .BlocksPerMcu = 4},
       .direct = 1300ms,   .dongle = 1871ms},
      // 16 x (32 + 3) characters: 583.3 ms.
      {.name = "type 1, two MCUs",
       .plan = {.LoaderType = 1, .McuCount = 2, .BlockSize = 16,
                .Start = 0x200, .End = 0x280, .BlocksPerMcu = 8},
       .direct = 2000ms,   .dongle = 2583ms},
      {.name = "type 6",
       .plan = {.LoaderType = 6, .McuCount = 1, .BlockSize = 512,
                .Start = 0x7000, .End = 0x7600, .BlocksPerMcu = 3},
       .direct = 1900ms,   .dongle = 6100ms},
      {.name = "type 5",
       .plan = {.LoaderType = 5, .McuCount = 1, .BlockSize = 1024,
                .Start = 0x1400, .End = 0x1800, .BlocksPerMcu = 1},
       .direct = 1500ms,   .dongle = 4500ms},
      // 896 blocks of 200 ms; 7168 pieces through the dongle.
      {.name = "type 6, a full 512 KiB image",
       .plan = {.LoaderType = 6, .McuCount = 1, .BlockSize = 512,
                .Start = 0x10000, .End = 0x80000, .BlocksPerMcu = 896},
       .direct = 180500ms, .dongle = 1434900ms},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EstimateProgrammingTime(c.plan, false), c.direct);
    EXPECT_EQ(EstimateProgrammingTime(c.plan, true), c.dongle);
  }
  EXPECT_THROW(EstimateProgrammingTime({.LoaderType = 4,
                                        .McuCount = 1,
                                        .BlockSize = 64,
                                        .Start = 0,
                                        .End = 64,
                                        .BlocksPerMcu = 1},
                                       false),
               std::invalid_argument);
}

}  // namespace
}  // namespace qnf
