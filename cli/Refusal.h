#pragma once

#include "cli/Arguments.h"

namespace qnf::cli {

// Answers a refused command line, before anything is sent: one line why and the synopsis on
// standard error, or with --json one object on standard output. Returns the exit status.
int RefuseCommandLine(const UsageError& refusal);

}  // namespace qnf::cli
