#pragma once

#include <cstdint>
#include <span>

namespace qnf {

// Drops the echo of a command from the front of a reply. With an echoing link (simpleBusMode)
// the bytes from cmdLen to recvLen - 1 move to the front and the result is recvLen - cmdLen,
// which is zero or negative when no reply followed the echo; otherwise nothing moves and the
// result is recvLen. The echo is not compared with the command: the link echoes every byte
// verbatim, and a mangled echo shows up as a reply that fails its own checks. Nothing outside
// `buffer` is read or written, whatever the lengths say.
std::int32_t StripEchoBytes(std::span<std::uint8_t> buffer, bool simpleBusMode, std::int32_t cmdLen,
                            std::int32_t recvLen);

}  // namespace qnf
