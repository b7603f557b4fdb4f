#pragma once

#include <cstdint>
#include <span>

#include "protocol/Commands.h"

namespace qnf {

// The application's answer to the version command, judged by its length behind the echo alone:
// its bytes are read by whoever needs the version or the model.
constexpr bool IsVersionReply(std::int32_t length) {
  return length == static_cast<std::int32_t>(kVersionReplyLength);
}

// A boot loader's answer to the identify command: its model byte, then '.'.
constexpr bool IsIdentifyReply(std::int32_t length, std::span<const std::uint8_t> reply) {
  return length == static_cast<std::int32_t>(kIdentifyReplyLength) &&
         reply.size() >= kIdentifyReplyLength && reply[kIdentifyReplyLength - 1] == kReplyEnd;
}

}  // namespace qnf
