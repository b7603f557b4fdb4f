#pragma once

#include <cstdio>

namespace qnf::cli {

// True when the stream writes to a terminal (a console window), where a line can be redrawn.
bool IsTerminal(std::FILE* stream);

}  // namespace qnf::cli
