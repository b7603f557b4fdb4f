#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Translation.h"
#include "update/ModelTable.h"
#include "update/ProgrammingPlan.h"

namespace qnf {

// What the update says of an image that cannot be opened or does not fit the controller.
inline constexpr std::string_view kFileOpenError = N_("File open error.");
inline constexpr std::string_view kWrongSizeError =
    N_("Not a valid motor controller firmware file.");
inline constexpr std::string_view kWrongModelError =
    N_("The firmware file is not for this motor controller.");

// A profile whose image size the file has, and what the image's own model byte makes of it.
struct SizeMatch {
  ProgrammingProfile Profile{};
  std::vector<std::uint8_t> Models;  // the models that take this profile
  std::uint8_t ModelByte = 0;        // the image's byte at the profile's IDAddress, as it stands
  // The model of this profile that the byte fits, and what flash programming would send for it;
  // none when the byte fits no model of this profile.
  std::optional<std::uint8_t> Model;
  std::optional<ProgrammingPlan> Plan;
};

enum class ImageVerdict { Fits, WrongSize, WrongModelByte };

// An image file judged against every model the tool updates, by the checks an update makes.
struct ImageInspection {
  std::int64_t Size = 0;
  std::vector<SizeMatch> BySize;  // in the order of the profile rows

  ImageVerdict Verdict() const;
};

// True when some profile takes an image of `fileSize` bytes: only then are its bytes looked at.
bool SomeModelTakesSize(std::int64_t fileSize);

// `image` is the whole file when some profile takes `fileSize` bytes; otherwise it is not read
// and may be empty. Throws std::invalid_argument when it is needed and is not `fileSize` bytes.
ImageInspection InspectImage(std::int64_t fileSize, std::span<const std::uint8_t> image);

}  // namespace qnf
