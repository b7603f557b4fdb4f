#pragma once

#include <cstdint>
#include <vector>

#include "update/ModelTable.h"

namespace qnf {

// One model the tool updates: a representative code with its profile, the codes a controller
// may report for it, and the model bytes of the images that fit it.
struct ListedModel {
  std::uint8_t Model;
  std::vector<std::uint8_t> ControllerCodes;
  std::vector<std::uint8_t> ImageBytes;
  ProgrammingProfile Profile;
};

// The codes a controller may report that the tool refuses for one reason.
struct RefusedCodes {
  Refusal Reason;
  std::vector<std::uint8_t> Codes;
};

// Every code the tool updates and every code it refuses, each exactly once, as the model table
// decides them: the models in the order of its profile rows, the refusals named by code first.
struct ModelListing {
  std::vector<ListedModel> Updated;
  std::vector<RefusedCodes> Refused;
};

ModelListing ListModels();

// The codes a controller may report for the representative `model`, ascending.
std::vector<std::uint8_t> ControllerCodesOf(std::uint8_t model);

}  // namespace qnf
