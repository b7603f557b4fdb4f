#pragma once

#include <chrono>

#include "update/ProgrammingPlan.h"

namespace qnf {

// How long flash programming of `plan` takes, from the first boot-loader entry command to the
// close of the port, when every reply comes at once: the protocol's pauses, and through the
// dongle the pace of its serial line, which every block and its reply cross. Round trips over
// the network come on top, as does detection before it. Throws std::invalid_argument for a
// LoaderType that no dialect has.
std::chrono::milliseconds EstimateProgrammingTime(const ProgrammingPlan& plan, bool dongle);

}  // namespace qnf
