#pragma once

#include "cli/Arguments.h"

namespace qnf::cli {

// `version`, `update` and `check` for two or more --address: an engine per controller, each on a
// thread of its own with its own trace and record, at most --jobs of them at once, the image read
// once for all. Lines led by the controller's address as they come, a table of how each ended
// (or one JSON line each), and the exit status: 0 when every one succeeded, kSomeFailed when
// some did not, 130 when Ctrl-C stopped some.
int RunManyControllers(const Arguments& arguments);

}  // namespace qnf::cli
