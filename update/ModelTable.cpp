/*
 * Turns a controller's detection reply into a programming profile or a refusal, using constant
 * tables. ReadModelID extracts the raw code, NormalizeModelID folds it to a representative, and
 * SelectProfile looks that up; normalizing must come before selecting, because the profile rows
 * list representatives only. NormalizeFileID folds an image's model byte by separate rules.
 * Compile-time assertions hold the profile rows to the bounds and alignment that block arithmetic
 * relies on.
 */
#include "update/ModelTable.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "protocol/IntegerText.h"
#include "update/BlockEncoding.h"

namespace qnf {
namespace {

using model_table::kImageRules;
using model_table::kModelRules;
using model_table::kProfiles;
using model_table::kRefusals;
using model_table::Lists;
using model_table::NormalizationRule;
using model_table::ProfileRow;

// No profile asks for a larger image, so every image fits DataBuffer.
constexpr std::int32_t kLargestImage = 0x80000;

static_assert(std::ranges::all_of(kProfiles,
                                  [](const ProfileRow& row) {
                                    return row.Profile.MCUCount == 1 || row.Profile.MCUCount == 2;
                                  }),
              "a profile programs one or two MCUs");
static_assert(std::ranges::all_of(kProfiles,
                                  [](const ProfileRow& row) {
                                    const ProgrammingProfile& p = row.Profile;
                                    // The file may be longer than the flash area, as with 0x5000
                                    // against 0x4000, but never shorter, so the flash range stays
                                    // inside a full-length image.
                                    return p.FlashLength <= p.FileLength &&
                                           p.FileLength <= kLargestImage;
                                  }),
              "FlashLength <= FileLength <= 0x80000");
static_assert(std::ranges::all_of(kProfiles,
                                  [](const ProfileRow& row) {
                                    return row.Profile.IDAddress < row.Profile.FileLength;
                                  }),
              "the image's model byte lies inside the image");
static_assert(std::ranges::all_of(kProfiles,
                                  [](const ProfileRow& row) {
                                    return row.Profile.StartAddress < row.Profile.FlashLength - 4;
                                  }),
              "programming starts below FlashLength - 4");
// Blocks start at multiples of their size, which the checksums' parity and word alignment and
// the programmed end's last block rely on.
static_assert(std::ranges::all_of(kProfiles,
                                  [](const ProfileRow& row) {
                                    const ProgrammingProfile& p = row.Profile;
                                    const std::int32_t blockSize = DialectBlockSize(p.LoaderType);
                                    // The block size is tested first because && then skips the
                                    // remainders, which would otherwise divide by zero.
                                    return blockSize > 0 && p.StartAddress % blockSize == 0 &&
                                           p.FlashLength % blockSize == 0;
                                  }),
              "every profile names a dialect and starts and ends on its block boundaries");

// A version reply: a leading byte, six characters, a trailing byte.
constexpr std::size_t kVersionReplyLength = 8;
// A boot loader's reply to the identify command: the model byte and '.'.
constexpr std::size_t kBootloaderReplyLength = 2;
constexpr std::size_t kUpgradeNumberAt = 2;
constexpr std::size_t kModelCodeAt = 5;
constexpr std::int32_t kLowestUpgradeableNumber = 2;

// The first rule that lists the code decides, and its result is not passed through the rules
// again. A code that no rule lists is its own representative, so 0x09 stays 0x09.
std::uint8_t Normalize(std::span<const NormalizationRule> rules, std::uint8_t raw) {
  for (const NormalizationRule& rule : rules) {
    if (Lists(rule.RawCodes, raw)) return rule.Representative;
  }
  return raw;
}

char AsChar(std::uint8_t byte) {
  return static_cast<char>(byte);
}

}  // namespace

std::string_view RefusalMessage(Refusal refusal) {
  switch (refusal) {
    case Refusal::NotUserUpgradeable:
      return kNotUserUpgradeableMessage;
    case Refusal::UseUsbLoader:
      return kUseUsbLoaderMessage;
    case Refusal::NotSupported:
      return kNotSupportedMessage;
    // None leaves the switch and yields an empty view, so a caller can ask for the message without
    // testing the refusal first.
    case Refusal::None:
      break;
  }
  return {};
}

// Boot-loader replies carry the code as a binary byte, application replies as two text digits.
// With "A2" at bytes 5 and 6 the text becomes "$A2", which reads as 0xA2; NormalizeModelID then
// gives 0xA1, and SelectProfile finds the single-MCU profile with LoaderType 3.
ModelReading ReadModelID(bool inBootloader, std::span<const std::uint8_t> reply) {
  if (inBootloader) {
    if (reply.size() < kBootloaderReplyLength) {
      throw std::invalid_argument("boot-loader reply too short for a model code");
    }
    return {reply[0], Refusal::None};
  }

  if (reply.size() < kVersionReplyLength) {
    throw std::invalid_argument("version reply too short for a model code");
  }
  // The model code is converted first so that a bad one fails even on a controller that the
  // upgrade test would refuse.
  const std::string modelText{'$', AsChar(reply[kModelCodeAt]), AsChar(reply[kModelCodeAt + 1])};
  const std::int32_t raw = StrToInt(modelText);
  const std::string upgradeText{AsChar(reply[kUpgradeNumberAt]),
                                AsChar(reply[kUpgradeNumberAt + 1])};
  // Without the "$" the two characters are read as decimal: "01" is refused and "02" passes. The
  // code returned with a refusal is a placeholder 0, which is also a valid model code, so callers
  // must check the refusal first.
  if (StrToInt(upgradeText) < kLowestUpgradeableNumber) {
    return {0, Refusal::NotUserUpgradeable};
  }
  // "$" and at most two hexadecimal digits: always 0..255.
  return {static_cast<std::uint8_t>(raw), Refusal::None};
}

std::uint8_t NormalizeModelID(std::uint8_t raw) {
  return Normalize(kModelRules, raw);
}

std::uint8_t NormalizeFileID(std::uint8_t raw) {
  return Normalize(kImageRules, raw);
}

// Profiles are searched before refusals, so a code listed in both tables would be updated. As the
// tables stand, 0x0A is refused with UseUsbLoader, while 0x08 and 0x7F appear in neither and end
// as NotSupported.
ProfileChoice SelectProfile(std::uint8_t representative) {
  for (const ProfileRow& row : kProfiles) {
    if (Lists(row.Representatives, representative)) return {row.Profile, Refusal::None};
  }
  for (const model_table::RefusalRow& row : kRefusals) {
    if (Lists(row.Representatives, representative)) return {std::nullopt, row.Reason};
  }
  return {std::nullopt, Refusal::NotSupported};
}

}  // namespace qnf
