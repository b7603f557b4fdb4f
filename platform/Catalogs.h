#pragma once

#include <span>

#include "platform/Translation.h"

namespace qnf {

// The compiled catalog of `language` as the build made it from po/; empty for English, whose
// texts are the code's own.
std::span<const unsigned char> CompiledCatalog(Language language);

}  // namespace qnf
