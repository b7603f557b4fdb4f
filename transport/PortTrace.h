#pragma once

#include "trace/PortTrace.h"  // IWYU pragma: export
