/*
 * Judges an image file by its length first and its model byte second. InspectImage records a
 * SizeMatch for each profile row that takes the file's length, and adds a model and a plan only
 * where the image's byte leads back to that same row. Verdict works from those matches alone.
 */
#include "update/ImageFit.h"

#include <algorithm>
#include <stdexcept>

namespace qnf {

ImageVerdict ImageInspection::Verdict() const {
  if (BySize.empty()) return ImageVerdict::WrongSize;
  return std::ranges::any_of(BySize, [](const SizeMatch& match) { return match.Model.has_value(); })
             ? ImageVerdict::Fits
             : ImageVerdict::WrongModelByte;
}

bool SomeModelTakesSize(std::int64_t fileSize) {
  return std::ranges::any_of(model_table::kProfiles,
                             [fileSize](const model_table::ProfileRow& row) {
                               return row.Profile.FileLength == fileSize;
                             });
}

ImageInspection InspectImage(std::int64_t fileSize, std::span<const std::uint8_t> image) {
  ImageInspection inspection;
  inspection.Size = fileSize;
  for (const model_table::ProfileRow& row : model_table::kProfiles) {
    const ProgrammingProfile& profile = row.Profile;
    if (profile.FileLength != fileSize) continue;
    if (static_cast<std::int64_t>(image.size()) != fileSize) {
      throw std::invalid_argument("the image's bytes are not the file's size");
    }
    SizeMatch match;
    match.Profile = profile;
    for (const model_table::CodeRange& range : row.Representatives) {
      // The counter is an int so that it can pass a Last of 0xFF; a uint8_t would wrap to 0 and
      // loop forever.
      for (int code = range.First; code <= range.Last; ++code) {
        match.Models.push_back(static_cast<std::uint8_t>(code));
      }
    }
    match.ModelByte = image[static_cast<std::size_t>(profile.IDAddress)];
    // As the update compares it: the byte's representative must be the controller's model,
    // which is one of the codes that select this profile.
    const std::uint8_t model = NormalizeFileID(match.ModelByte);
    // Two rows take 0x8000 bytes: an image byte of 0xA2 normalizes to 0xA1 and fits only the later
    // one, yet the earlier is recorded too, without model or plan.
    if (model_table::Lists(row.Representatives, model)) {
      match.Model = model;
      match.Plan = PlanProgramming(profile, image);
    }
    inspection.BySize.push_back(match);
  }
  return inspection;
}

}  // namespace qnf
