#pragma once

#include "cli/Arguments.h"

namespace qnf::cli {

// `version`, `update` and `check`, run by the engine against the controller at --address: the
// trace file opened first, the texts on the console or kept for one JSON object, Ctrl-C
// watched. Each returns the exit status.
int RunVersion(const Arguments& arguments);
int RunUpdate(const Arguments& arguments);
int RunCheck(const Arguments& arguments);

}  // namespace qnf::cli
