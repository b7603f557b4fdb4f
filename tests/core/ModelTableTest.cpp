/*
 * Follows a controller's reply to its programming profile or refusal: ReadModelID extracts the raw
 * code, NormalizeModelID maps it to a representative, and SelectProfile looks that up. Reading can
 * itself refuse or throw, so the lookup comes after a reading without refusal. The expected
 * results are held in a table by raw code, which is checked for gaps and overlaps as it is used.
 * Images go through NormalizeFileID, whose rules differ: 0x92 is refused as a controller code, yet
 * as an image byte it fits model 0x90.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/IntegerText.h"
#include "update/ModelTable.h"

namespace qnf {

// GoogleTest finds this overload through the argument's namespace, so it has to stay in qnf.
// std::hex also applies to MCUCount and LoaderType, which are printed without 0x; the values used
// here are at most 8 and read the same in both bases.
void PrintTo(const ProgrammingProfile& p, std::ostream* os) {
  *os << std::hex << "{MCUCount " << int{p.MCUCount} << ", FileLength 0x" << p.FileLength
      << ", FlashLength 0x" << p.FlashLength << ", StartAddress 0x" << p.StartAddress
      << ", IDAddress 0x" << p.IDAddress << ", LoaderType " << int{p.LoaderType} << "}";
}

void PrintTo(Refusal refusal, std::ostream* os) {
  // Without a default label, compilers can warn when an enumerator is not handled. A value outside
  // the enumeration falls through to the numeric form below.
  switch (refusal) {
    case Refusal::None:
      *os << "None";
      return;
    case Refusal::NotUserUpgradeable:
      *os << "NotUserUpgradeable";
      return;
    case Refusal::UseUsbLoader:
      *os << "UseUsbLoader";
      return;
    case Refusal::NotSupported:
      *os << "NotSupported";
      return;
  }
  *os << "Refusal(" << int(refusal) << ")";
}

namespace {

// Both ends are included, so a single code is written with equal ends, as in {0x1A, 0x1A}.
struct ByteRange {
  int first;
  int last;
};

bool InAny(const std::vector<ByteRange>& ranges, int code) {
  for (const ByteRange& range : ranges) {
    if (range.first <= code && code <= range.last) return true;
  }
  return false;
}

// What a controller with a given raw model code ends in, written from the raw codes that lead to
// each profile and refusal rather than from the normalisation rules.
struct Outcome {
  std::vector<ByteRange> rawCodes;
  // Empty in the rows that end in a refusal; the rows with a profile have Refusal::None.
  std::optional<ProgrammingProfile> profile;
  Refusal refusal;
};

// The table is a function-local static, built on the first call and kept until the program ends,
// so references to its rows stay valid.
const std::vector<Outcome>& Outcomes() {
  // clang-format off
  static const std::vector<Outcome> outcomes = {
      {{{0x00, 0x01}, {0x80, 0x87}, {0x90, 0x91}, {0x98, 0x9F}},
       ProgrammingProfile{.MCUCount = 2, .FileLength = 0x5000, .FlashLength = 0x4000,
                          .StartAddress = 0x200, .IDAddress = 0x2, .LoaderType = 1},
       Refusal::None},
      {{{0x02, 0x03}, {0x1A, 0x1A}},
       ProgrammingProfile{.MCUCount = 1, .FileLength = 0x5000, .FlashLength = 0x4000,
                          .StartAddress = 0x200, .IDAddress = 0x2, .LoaderType = 1},
       Refusal::None},
      {{{0x04, 0x05}, {0xA0, 0xA0}, {0xA4, 0xA4}, {0xB6, 0xB6}},
       ProgrammingProfile{.MCUCount = 2, .FileLength = 0x8000, .FlashLength = 0x8000,
                          .StartAddress = 0x600, .IDAddress = 0xE, .LoaderType = 2},
       Refusal::None},
      {{{0xA1, 0xA3}},
       ProgrammingProfile{.MCUCount = 1, .FileLength = 0x8000, .FlashLength = 0x8000,
                          .StartAddress = 0x600, .IDAddress = 0xE, .LoaderType = 3},
       Refusal::None},
      {{{0x06, 0x07}},
       ProgrammingProfile{.MCUCount = 1, .FileLength = 0x10000, .FlashLength = 0x10000,
                          .StartAddress = 0x1400, .IDAddress = 0xFFE0, .LoaderType = 5},
       Refusal::None},
      {{{0x09, 0x09}},
       ProgrammingProfile{.MCUCount = 1, .FileLength = 0x20000, .FlashLength = 0x20000,
                          .StartAddress = 0x7000, .IDAddress = 0x6FFC, .LoaderType = 6},
       Refusal::None},
      {{{0x0B, 0x0B}},
       ProgrammingProfile{.MCUCount = 1, .FileLength = 0x4000, .FlashLength = 0x4000,
                          .StartAddress = 0xC00, .IDAddress = 0xBFC, .LoaderType = 8},
       Refusal::None},
      {{{0x20, 0x3F}, {0xA5, 0xB4}, {0xB7, 0xB8}},
       ProgrammingProfile{.MCUCount = 1, .FileLength = 0x10000, .FlashLength = 0x10000,
                          .StartAddress = 0xC00, .IDAddress = 0xBFC, .LoaderType = 6},
       Refusal::None},
      {{{0x40, 0x47}, {0xB5, 0xB5}, {0xBA, 0xBA}, {0xC0, 0xCF}},
       ProgrammingProfile{.MCUCount = 1, .FileLength = 0x80000, .FlashLength = 0x80000,
                          .StartAddress = 0x10000, .IDAddress = 0x7FFC, .LoaderType = 6},
       Refusal::None},
      {{{0x0C, 0x0C}, {0x0E, 0x13}, {0x88, 0x8F}},
       ProgrammingProfile{.MCUCount = 1, .FileLength = 0x20000, .FlashLength = 0x20000,
                          .StartAddress = 0x6000, .IDAddress = 0x5FFC, .LoaderType = 6},
       Refusal::None},
      {{{0x0A, 0x0A}}, std::nullopt, Refusal::UseUsbLoader},
      {{{0x08, 0x08},
        {0x0D, 0x0D},
        {0x14, 0x19},
        {0x1B, 0x1F},
        {0x48, 0x7F},
        {0x92, 0x97},
        {0xB9, 0xB9},
        {0xBB, 0xBF},
        {0xD0, 0xFF}},
       std::nullopt,
       Refusal::NotSupported},
  };
  // clang-format on
  return outcomes;
}

// Finds the row of a raw code and checks the table on the way. The loop goes on after a match so
// that a code listed in two rows is reported instead of silently taking the first one.
const Outcome& ExpectedOutcome(int rawCode) {
  const Outcome* found = nullptr;
  for (const Outcome& outcome : Outcomes()) {
    if (!InAny(outcome.rawCodes, rawCode)) continue;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(found, nullptr) << "the expected table lists code " << rawCode << " twice";
    found = &outcome;
  }
  // There is no row to return a reference to, so a gap ends the test with an exception, which
  // GoogleTest reports as a failure.
  if (found == nullptr) throw std::logic_error("the expected table misses a code");
  return *found;
}

enum class Detection { BootLoader, ApplicationUpperCase, ApplicationLowerCase };

// Builds the reply that carries the code in the given mode. For 0x4A the boot loader form is the
// raw byte 0x4A and '.', while the application forms are the eight characters "#00304A#" and
// "#00304a#".
std::vector<std::uint8_t> DetectionReply(Detection mode, int rawCode) {
  if (mode == Detection::BootLoader) return {static_cast<std::uint8_t>(rawCode), '.'};
  const std::string_view digits =
      mode == Detection::ApplicationUpperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  // Bytes 2 and 3 read "03", an upgrade number that passes; bytes 5 and 6 hold the code.
  const std::string text =
      std::string("#0030") + digits[rawCode >> 4] + digits[rawCode & 0x0F] + "#";
  return {text.begin(), text.end()};
}

// Also supplies the suffix of the parameterised test names, so each result must be unique and
// contain no spaces or punctuation.
std::string DetectionName(Detection mode) {
  switch (mode) {
    case Detection::BootLoader:
      return "BootLoader";
    case Detection::ApplicationUpperCase:
      return "ApplicationUpperCase";
    case Detection::ApplicationLowerCase:
      return "ApplicationLowerCase";
  }
  return "Unknown";
}

void PrintTo(Detection mode, std::ostream* os) {
  *os << DetectionName(mode);
}

class EveryRawModelCode : public ::testing::TestWithParam<Detection> {};

// Takes all 256 codes through reading, normalising and selecting, once per detection mode. The
// outcome must not depend on the mode: 0xB5 gets the same profile as 0x40 whether it came as a raw
// byte or as hex digits of either case.
TEST_P(EveryRawModelCode, LeadsToTheProfileOrRefusalOfItsRow) {
  for (int code = 0; code <= 0xFF; ++code) {
    SCOPED_TRACE(::testing::Message() << "raw model code 0x" << std::hex << code);
    const Outcome& expected = ExpectedOutcome(code);
    const std::vector<std::uint8_t> reply = DetectionReply(GetParam(), code);

    const ModelReading reading = ReadModelID(GetParam() == Detection::BootLoader, reply);
    ASSERT_EQ(reading.refusal, Refusal::None);
    // Stops here on a wrong code, as comparing its profile with the row of another code would only
    // mislead.
    ASSERT_EQ(reading.RawModelID, code);
    const ProfileChoice choice = SelectProfile(NormalizeModelID(reading.RawModelID));
    EXPECT_EQ(choice.refusal, expected.refusal);
    EXPECT_EQ(choice.profile, expected.profile);
  }
}

INSTANTIATE_TEST_SUITE_P(BothDetectionModes, EveryRawModelCode,
                         ::testing::Values(Detection::BootLoader, Detection::ApplicationUpperCase,
                                           Detection::ApplicationLowerCase),
                         [](const auto& info) { return DetectionName(info.param); });

struct ImageFit {
  int modelID;
  std::vector<ByteRange> imageBytes;
};

// Tests each model against all 256 image bytes in both directions, so a listed byte that does not
// fit and an unlisted byte that does both fail. Model 0x88, for example, must take 0x0C and
// 0x88-0x8F and nothing else.
TEST(ImageModelByteTest, FitsExactlyTheListedBytesOfEveryModel) {
  const std::vector<ImageFit> fits = {
      {0x00, {{0x00, 0x00}}},
      {0x01, {{0x01, 0x01}}},
      {0x02, {{0x02, 0x02}}},
      {0x04, {{0x04, 0x04}, {0xA4, 0xA4}}},
      {0x05, {{0x05, 0x05}}},
      {0x06, {{0x06, 0x06}}},
      {0x07, {{0x07, 0x07}}},
      {0x09, {{0x09, 0x09}}},
      {0x0B, {{0x0B, 0x0B}}},
      {0x20, {{0x20, 0x20}}},
      {0x30, {{0x30, 0x30}}},
      {0x38, {{0x38, 0x38}}},
      {0x40, {{0x40, 0x40}}},
      {0x80, {{0x80, 0x87}}},
      {0x88, {{0x0C, 0x0C}, {0x88, 0x8F}}},
      {0x90, {{0x90, 0x97}}},
      {0x98, {{0x98, 0x9F}}},
      {0xA0, {{0xA0, 0xA0}}},
      {0xA1, {{0xA1, 0xA3}}},
      {0xA5, {{0xA5, 0xB4}}},
      {0xC0, {{0xC0, 0xC0}}},
  };
  for (const ImageFit& fit : fits) {
    SCOPED_TRACE(::testing::Message() << "ModelID 0x" << std::hex << fit.modelID);
    // Only a representative with a profile ever reaches the image check.
    EXPECT_TRUE(SelectProfile(static_cast<std::uint8_t>(fit.modelID)).profile.has_value());
    for (int imageByte = 0; imageByte <= 0xFF; ++imageByte) {
      EXPECT_EQ(NormalizeFileID(static_cast<std::uint8_t>(imageByte)) == fit.modelID,
                InAny(fit.imageBytes, imageByte))
          << "image model byte 0x" << std::hex << imageByte;
    }
  }
  // Guards against a model missing from the table. Its 21 distinct entries were each shown to have
  // a profile, so an equal count over all codes means that no other code has one. The codes are
  // passed without normalising, which is why 0x41 does not count although it leads to the profile
  // of 0x40.
  int modelsWithProfile = 0;
  for (int code = 0; code <= 0xFF; ++code) {
    if (SelectProfile(static_cast<std::uint8_t>(code)).profile) ++modelsWithProfile;
  }
  EXPECT_EQ(modelsWithProfile, static_cast<int>(fits.size()));
}

struct VersionCase {
  std::string_view characters;  // bytes 1 to 6 of the version reply
  // When this is set, the refusal and profile of the case are not compared.
  std::string error;            // set: ReadModelID fails with this text
  // May come from either stage: NotUserUpgradeable from reading the reply, NotSupported from
  // selecting the profile.
  Refusal refusal;
  std::optional<ProgrammingProfile> profile;
};

// Bytes 2 and 3 are read as a decimal upgrade number, bytes 5 and 6 as a hex model code, which is
// why the error texts show '$G1' but 'A0'. "001540" has upgrade number 1 and is refused while
// reading. "01034a" reads well as 0x4A, and the refusal then comes from SelectProfile.
TEST(VersionReplyTest, ReadsTheModelCodeThenTestsTheUpgradeNumber) {
  const ProgrammingProfile row40{.MCUCount = 1,
                                 .FileLength = 0x80000,
                                 .FlashLength = 0x80000,
                                 .StartAddress = 0x10000,
                                 .IDAddress = 0x7FFC,
                                 .LoaderType = 6};
  const std::vector<VersionCase> cases = {
      {"010340", "", Refusal::None, row40},
      {"002040", "", Refusal::None, row40},  // upgrade number 2, the lowest accepted
      {"001540", "", Refusal::NotUserUpgradeable, std::nullopt},
      {"0A0040", "'A0' is not a valid integer value", Refusal::None, std::nullopt},
      {"0100G1", "'$G1' is not a valid integer value", Refusal::None, std::nullopt},
      // Both pairs bad: the model code is converted first.
      {"0A00G1", "'$G1' is not a valid integer value", Refusal::None, std::nullopt},
      {"01034a", "", Refusal::NotSupported, std::nullopt},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(std::string(c.characters));
    // The leading '#' takes byte 0, which puts the case's characters at bytes 1 to 6.
    std::vector<std::uint8_t> reply{'#'};
    reply.insert(reply.end(), c.characters.begin(), c.characters.end());
    reply.push_back('#');

    if (!c.error.empty()) {
      try {
        ReadModelID(false, reply);
        ADD_FAILURE() << "no conversion error";
      } catch (const EConvertError& error) {
        EXPECT_EQ(std::string(error.what()), c.error);
      }
      continue;
    }
    const ModelReading reading = ReadModelID(false, reply);
    // A refused reading ends the case before any profile is selected, so the case must not expect
    // one.
    if (reading.refusal != Refusal::None) {
      EXPECT_EQ(reading.refusal, c.refusal);
      EXPECT_FALSE(c.profile.has_value());
      continue;
    }
    const ProfileChoice choice = SelectProfile(NormalizeModelID(reading.RawModelID));
    EXPECT_EQ(choice.refusal, c.refusal);
    EXPECT_EQ(choice.profile, c.profile);
  }
}

// The two non-empty replies already contain their model code, at byte 0 and at bytes 5 and 6. They
// lack just the final byte, so this pins the full lengths: at least 2 bytes from the boot loader
// and 8 from the application.
TEST(ReadModelIDTest, RejectsRepliesTooShortToHoldTheCode) {
  const std::vector<std::uint8_t> modelByteOnly{0x40};
  const std::vector<std::uint8_t> sevenBytes{'#', '0', '1', '0', '3', '4', '0'};
  EXPECT_THROW(ReadModelID(true, {}), std::invalid_argument);
  EXPECT_THROW(ReadModelID(true, modelByteOnly), std::invalid_argument);
  EXPECT_THROW(ReadModelID(false, sevenBytes), std::invalid_argument);
}

// Compares the complete wording, so a change to a message has to be made here as well.
// Refusal::None has no message and gives an empty text.
TEST(RefusalMessageTest, GivesTheUserTextOfEachRefusal) {
  EXPECT_EQ(RefusalMessage(Refusal::NotUserUpgradeable),
            "This motor controller is not user-upgradeable.");
  EXPECT_EQ(RefusalMessage(Refusal::UseUsbLoader),
            "Please use the Quenlor.exe application and an USB cable connection to update the "
            "firmware");
  EXPECT_EQ(RefusalMessage(Refusal::NotSupported),
            "The motor controller is not supported by this version of firmware loader.");
  EXPECT_TRUE(RefusalMessage(Refusal::None).empty());
}

}  // namespace
}  // namespace qnf
