#pragma once

#include "cli/Arguments.h"

namespace qnf::cli {

// replay: runs the update or version query a trace recorded against controller-sim replaying that
// trace on loopback, then compares the trace of the run with the recorded one and says whether
// the tool behaved as recorded. Returns the exit status.
int RunReplay(const Arguments& arguments);

}  // namespace qnf::cli
