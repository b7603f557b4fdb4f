#pragma once

#include "cli/Arguments.h"

namespace qnf::cli {

// `models` and `inspect`, answered from the model table and the image alone: they open no port.
// Each writes its report, or its JSON object, and returns the exit status.
int RunModels(const Arguments& arguments);
int RunInspect(const Arguments& arguments);

}  // namespace qnf::cli
