/*
 * Shifts a reply down over its command's echo in place, computing in 64 bits so that extreme
 * lengths cannot overflow.
 */
#include "protocol/EchoStrip.h"

#include <algorithm>
#include <limits>

namespace qnf {

std::int32_t StripEchoBytes(std::span<std::uint8_t> buffer, bool simpleBusMode, std::int32_t cmdLen,
                            std::int32_t recvLen) {
  if (!simpleBusMode) return recvLen;
  const auto size = static_cast<std::int64_t>(buffer.size());
  // A negative length names no command; nothing moves for it.
  if (cmdLen >= 0) {
    const std::int64_t last = std::min<std::int64_t>(recvLen, size);
    // Copying upwards suits the overlap, as each target lies at or below its source: with cmdLen 4
    // and recvLen 7, bytes 4 to 6 land at 0 to 2.
    for (std::int64_t i = cmdLen; i < last; ++i) buffer[i - cmdLen] = buffer[i];
  }
  const std::int64_t result = static_cast<std::int64_t>(recvLen) - cmdLen;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      result, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace qnf
