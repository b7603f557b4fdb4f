#pragma once

#include "cli/Arguments.h"

namespace qnf::cli {

// `history`: the records of the updates this computer ran, read from the user's state folder
// and shown as a table, as CSV or in one JSON object; it opens no port. Returns the exit status.
int RunHistory(const Arguments& arguments);

}  // namespace qnf::cli
