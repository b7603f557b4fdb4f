#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "update/ImageFit.h"
#include "update/ModelListing.h"
#include "update/ProgrammingPlan.h"

namespace qnf::cli {

// Codes ascending, runs joined: "0x0C, 0x0E-0x13, 0x88-0x8F".
std::string CodesText(std::span<const std::uint8_t> codes);

// "1.9 s" under a minute, "3:02" from a minute on (seconds rounded up).
std::string DurationText(std::chrono::milliseconds time);

// What `models` prints.
std::string ModelsReport(const ModelListing& listing);

// What `inspect` prints on standard output; the error, if any, is the update's own. `sha256` is
// the image's, none when it was not read.
std::string InspectionReport(std::string_view imageName, const ImageInspection& inspection,
                             const std::optional<std::string>& sha256);

// The controller `check` found, as it prints it after its status texts.
struct CheckedController {
  bool BootLoader = false;
  std::uint8_t RawModel = 0;
  std::uint8_t Model = 0;
  ProgrammingProfile Profile{};
  ProgrammingPlan Plan;
  bool Dongle = false;
  std::optional<std::string> Sha256;  // the image's; none when it could not be read
};

// What `check` prints once every check has passed, "Ready to update." last.
std::string CheckReport(const CheckedController& controller);

}  // namespace qnf::cli
