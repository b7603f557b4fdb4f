/*
 * Derives a programming plan in dependency order: the dialect's block size first, then the end of
 * the data to send, which needs that size, then the block count from both.
 */
#include "update/ProgrammingPlan.h"

#include "update/BlockEncoding.h"

namespace qnf {

ProgrammingPlan PlanProgramming(const ProgrammingProfile& profile,
                                std::span<const std::uint8_t> image) {
  ProgrammingPlan plan;
  plan.LoaderType = profile.LoaderType;
  plan.McuCount = profile.MCUCount;
  plan.BlockSize = BlockSize(profile.LoaderType);
  plan.Start = profile.StartAddress;
  plan.End = ProgrammedEnd(image, profile.FlashLength, plan.BlockSize);
  plan.BlocksPerMcu = BlocksToSend(plan.Start, plan.End, plan.BlockSize);
  return plan;
}

}  // namespace qnf
