// The models the tool lists and the images it judges, both as the model table decides.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "update/ImageFit.h"
#include "update/ModelListing.h"

namespace qnf {
namespace {

using Codes = std::vector<std::uint8_t>;

// Appends first to last, both included, behind the codes passed in, so nested calls build a list
// from the inside out: Range(0x88, 0x8F, Range(0x0E, 0x13, {0x0C})) gives 0x0C, 0x0E-0x13,
// 0x88-0x8F. The counter is an int because a byte would wrap after 0xFF and the loop for 0xD0-0xFF
// would not end.
Codes Range(int first, int last, Codes codes = {}) {
  for (int code = first; code <= last; ++code) codes.push_back(static_cast<std::uint8_t>(code));
  return codes;
}

// The pointer refers into listing.Updated, so the listing must outlive it and stay unchanged. A
// model that is not listed gives nullptr.
const ListedModel* Find(const ModelListing& listing, std::uint8_t model) {
  for (const ListedModel& listed : listing.Updated) {
    if (listed.Model == model) return &listed;
  }
  return nullptr;
}

// Tallies the codes of both lists in one map, so a code that is listed twice, or is both updated
// and refused, reaches a count of 2.
TEST(ListModels, NamesEveryCodeOnceEitherUpdatedOrRefused) {
  const ModelListing listing = ListModels();
  std::map<int, int> seen;
  for (const ListedModel& model : listing.Updated) {
    for (const std::uint8_t code : model.ControllerCodes) ++seen[code];
  }
  for (const RefusedCodes& refused : listing.Refused) {
    for (const std::uint8_t code : refused.Codes) ++seen[code];
  }
  // The map holds just the codes that were seen. A missing code would go unnoticed in the loop
  // below, so the size is checked first.
  ASSERT_EQ(seen.size(), 256u);
  for (const auto& [code, times] : seen) EXPECT_EQ(times, 1) << "code " << code;
}

TEST(ListModels, GivesEachModelItsCodesItsImagesAndItsProfile) {
  struct Case {
    std::uint8_t model;
    Codes controllerCodes;
    Codes imageBytes;
    ProgrammingProfile profile;
  };
  // clang-format off
  const Case cases[] = {
      {.model = 0x88,
       .controllerCodes = Range(0x88, 0x8F, Range(0x0E, 0x13, {0x0C})),
       .imageBytes = Range(0x88, 0x8F, {0x0C}),
       .profile = {.MCUCount = 1, .FileLength = 0x20000, .FlashLength = 0x20000,
                   .StartAddress = 0x6000, .IDAddress = 0x5FFC, .LoaderType = 6}},
      {.model = 0x04,
       .controllerCodes = {0x04, 0xA4},
       .imageBytes = {0x04, 0xA4},
       .profile = {.MCUCount = 2, .FileLength = 0x8000, .FlashLength = 0x8000,
                   .StartAddress = 0x600, .IDAddress = 0xE, .LoaderType = 2}},
      // The controller side refuses 0x92-0x97; the image side takes them.
      {.model = 0x90,
       .controllerCodes = {0x90, 0x91},
       .imageBytes = Range(0x90, 0x97),
       .profile = {.MCUCount = 2, .FileLength = 0x5000, .FlashLength = 0x4000,
                   .StartAddress = 0x200, .IDAddress = 0x2, .LoaderType = 1}},
      {.model = 0x40,
       .controllerCodes = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0xB5, 0xBA},
       .imageBytes = {0x40},
       .profile = {.MCUCount = 1, .FileLength = 0x80000, .FlashLength = 0x80000,
                   .StartAddress = 0x10000, .IDAddress = 0x7FFC, .LoaderType = 6}},
  };
  // clang-format on
  const ModelListing listing = ListModels();
  for (const Case& c : cases) {
    // The cast makes the trace show a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(int{c.model});
    const ListedModel* model = Find(listing, c.model);
    ASSERT_NE(model, nullptr);
    // Vector equality also compares the order, so the expected codes are written in ascending
    // order.
    EXPECT_EQ(model->ControllerCodes, c.controllerCodes);
    EXPECT_EQ(model->ImageBytes, c.imageBytes);
    EXPECT_EQ(model->Profile, c.profile);
  }
}

TEST(ListModels, RefusesTheUsbLoadersCodeByNameAndTheRestAsNotSupported) {
  const ModelListing listing = ListModels();
  // The indexing below needs both entries, and their order is part of what is tested.
  ASSERT_EQ(listing.Refused.size(), 2u);
  EXPECT_EQ(listing.Refused[0].Reason, Refusal::UseUsbLoader);
  EXPECT_EQ(listing.Refused[0].Codes, Codes{0x0A});
  EXPECT_EQ(listing.Refused[1].Reason, Refusal::NotSupported);
  Codes notSupported{0x08, 0x0D};
  for (const auto& [first, last] : {std::pair{0x14, 0x19},
                                    {0x1B, 0x1F},
                                    {0x48, 0x7F},
                                    {0x92, 0x97},
                                    {0xB9, 0xB9},
                                    {0xBB, 0xBF},
                                    {0xD0, 0xFF}}) {
    // The ranges are appended in ascending order behind 0x08 and 0x0D, giving 129 codes. With 0x0A
    // and the 126 codes that lead to a profile they make up all 256.
    notSupported = Range(first, last, notSupported);
  }
  EXPECT_EQ(listing.Refused[1].Codes, notSupported);
}

// ---------------------------------------------------------------------------------------------

struct InspectionCase {
  const char* name;
  std::size_t size;
  std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // everything else is 0xFF
  // Follows from fits: WrongSize when fits is empty, WrongModelByte when it has entries but none
  // with a model, Fits when at least one entry names a model.
  ImageVerdict verdict;
  // Per profile of the image's size: the model the byte fits, or none.
  std::vector<std::optional<std::uint8_t>> fits;
};

// The offsets in the cases are the IDAddress values of the profiles that take the size. For
// 0x10000 bytes one profile reads 0xFFE0 and finds 0x06, the other reads 0xBFC and finds 0x20, so
// one image fits two models.
TEST(InspectImage, JudgesSizeAndModelByteAsTheUpdateDoes) {
  // clang-format off
  const InspectionCase cases[] = {
      {.name = "fits",                     .size = 0x4000,
       .bytes = {{0xBFC, 0x0B}, {0xC00, 0}},     .verdict = ImageVerdict::Fits,
       .fits = {0x0B}},
      {.name = "one byte too long",        .size = 0x4001,
       .bytes = {{0xBFC, 0x0B}},                 .verdict = ImageVerdict::WrongSize,
       .fits = {}},
      {.name = "another model's byte",     .size = 0x4000,
       .bytes = {{0xBFC, 0x09}},                 .verdict = ImageVerdict::WrongModelByte,
       .fits = {std::nullopt}},
      // Two profiles take 0x5000 bytes; 0x85 stands for 0x80, a model of the first only.
      {.name = "the size of two profiles", .size = 0x5000,
       .bytes = {{0x2, 0x85}},                   .verdict = ImageVerdict::Fits,
       .fits = {0x80, std::nullopt}},
      // Two profiles take 0x10000 bytes with their model bytes in different places.
      {.name = "fits two models",          .size = 0x10000,
       .bytes = {{0xFFE0, 0x06}, {0xBFC, 0x20}}, .verdict = ImageVerdict::Fits,
       .fits = {0x06, 0x20}},
      {.name = "0xA4 stands for 0x04",     .size = 0x8000,
       .bytes = {{0xE, 0xA4}},                   .verdict = ImageVerdict::Fits,
       .fits = {std::uint8_t{0x04}, std::nullopt}},
      // The image side has no rule for 0x41, so it fits neither 0x40 nor 0xC0.
      {.name = "0x41 fits no model",       .size = 0x80000,
       .bytes = {{0x7FFC, 0x41}},                .verdict = ImageVerdict::WrongModelByte,
       .fits = {std::nullopt}},
  };
  // clang-format on
  for (const InspectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 0xFF is a model byte that fits no model, so a profile whose model byte is not set in the
    // case finds no match.
    std::vector<std::uint8_t> image(c.size, 0xFF);
    for (const auto& [at, value] : c.bytes) image[at] = value;
    const ImageInspection inspection = InspectImage(static_cast<std::int64_t>(c.size), image);
    EXPECT_EQ(inspection.Verdict(), c.verdict);
    std::vector<std::optional<std::uint8_t>> fits;
    for (const SizeMatch& match : inspection.BySize) {
      fits.push_back(match.Model);
      // A plan must come with a matched model and must be absent without one.
      EXPECT_EQ(match.Plan.has_value(), match.Model.has_value());
    }
    // Compares the number and the order of the size matches too, so an extra profile of the same
    // size fails the case.
    EXPECT_EQ(fits, c.fits);
  }
}

TEST(InspectImage, PlansTheFittingModelAndReadsOnlyImagesOfSomeModelsSize) {
  std::vector<std::uint8_t> image(0x4000, 0xFF);
  image[0xBFC] = 0x0B;
  // 0xC41 lies in the second 64-byte block from 0xC00, which spans 0xC40-0xC7F. The expected plan
  // reflects this with 0xC00, 0xC80 and 2, as (0xC80 - 0xC00) / 64 = 2.
  image[0xC41] = 0x00;
  const ImageInspection inspection = InspectImage(0x4000, image);
  ASSERT_EQ(inspection.BySize.size(), 1u);
  EXPECT_EQ(inspection.BySize[0].Models, Codes{0x0B});
  EXPECT_EQ(inspection.BySize[0].Plan, (ProgrammingPlan{8, 1, 64, 0xC00, 0xC80, 2}));

  // No model takes 123456 bytes, so the verdict comes from the size alone and the empty data
  // raises no error.
  EXPECT_EQ(InspectImage(123456, {}).Verdict(), ImageVerdict::WrongSize);
  EXPECT_FALSE(SomeModelTakesSize(123456));
  EXPECT_TRUE(SomeModelTakesSize(0x20000));
  // 0x4000 is the size of a model, so the bytes are needed here, and empty data is an error rather
  // than a verdict.
  EXPECT_THROW(InspectImage(0x4000, {}), std::invalid_argument);
}

}  // namespace
}  // namespace qnf
