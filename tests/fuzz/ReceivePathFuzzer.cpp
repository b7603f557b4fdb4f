// Drives one datagram of any length and content through everything the tool does with a reply:
// the port's Read over a real loopback socket, echo removal, the detection checks, the version
// text, the model code and the block reply of every dialect; and the same bytes as text through
// StrToInt. Each step is compared with a plain reading of what it must do. A conversion error is
// an expected outcome; any other exception, a mismatch, a crash or undefined behaviour is a
// finding.
//
// Input: flags (1 byte), command length (int32 LE), a second length (int32 LE), then the datagram.
// A shorter input is padded with zeros.

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Commands.h"
#include "protocol/DetectionReplies.h"
#include "protocol/EchoStrip.h"
#include "protocol/IntegerText.h"
#include "protocol/Latin1Text.h"
#include "protocol/VersionText.h"
#include "transport/ComPort.h"
#include "update/BlockEncoding.h"
#include "update/ModelTable.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::abort();
}

void Require(bool condition, const char* what) {
  if (!condition) Finding(what);
}

template <typename Call>
void RequireConvertError(Call call, std::string_view text, const char* what) {
  try {
    call();
  } catch (const qnf::EConvertError& error) {
    // The message is a C string: a text holding a NUL is shown up to it.
    const std::string expected = "'" + std::string(text) + "' is not a valid integer value";
    Require(std::string_view(error.what()) == expected.c_str(), "conversion error names the text");
    return;
  }
  Finding(what);
}

// Text to integer as the controller's replies are read: the text up to a NUL; leading spaces;
// one sign; "0x", "0X", "$", "x" or "X" for hexadecimal; at least one digit; 32 bits.
std::optional<std::int32_t> ExpectedInteger(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text.remove_prefix(first);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (text.starts_with(prefix)) {
      base = 16;
      text.remove_prefix(prefix.size());
      break;
    }
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const std::uint64_t limit = std::uint64_t{std::numeric_limits<std::int32_t>::max()} + negative;
  if (magnitude > limit) return std::nullopt;
  const auto value = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::string HexText(std::uint8_t high, std::uint8_t low) {
  return {'$', static_cast<char>(high), static_cast<char>(low)};
}

constexpr std::uint32_t kReadWaitMs = 1000;

// A sender on 127.0.0.1 and the tool's port connected to it, kept for the whole run.
struct LoopbackLink {
  LoopbackLink() : Sender(Io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    Port.Host = "127.0.0.1";
    Port.Port = Sender.local_endpoint().port();
    if (!Port.Open()) Finding("the port does not open on loopback");
    Sender.connect(asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), Port.LocalPort()));
  }
  void Send(std::span<const std::uint8_t> datagram) {
    Sender.send(asio::buffer(datagram.data(), datagram.size()));
  }
  asio::io_context Io;
  asio::ip::udp::socket Sender;
  TCOMPort Port;
};

// The lengths of every command whose reply goes through echo removal.
std::vector<std::int32_t> CommandLengths() {
  std::vector<std::int32_t> lengths{0, static_cast<std::int32_t>(qnf::kEchoProbe.size()),
                                    static_cast<std::int32_t>(qnf::kVersionCommand.size()),
                                    static_cast<std::int32_t>(qnf::kIdentifyCommand.size())};
  for (const qnf::LoaderDialect& dialect : qnf::kLoaderDialects) {
    lengths.push_back(2 * dialect.BlockSize);
  }
  return lengths;
}

constexpr std::uint8_t kUntouched = 0xE5;

// Read: the whole datagram lands at the front of the buffer, cut only where the buffer or the
// port's receive area ends; nothing else changes.
std::int32_t CheckRead(LoopbackLink& link, std::span<const std::uint8_t> datagram, bool purgeFirst,
                       Bytes& buffer) {
  link.Send(datagram);
  if (purgeFirst) {
    // Two copies waiting: PurgeIn drops exactly one.
    link.Send(datagram);
    link.Port.PurgeIn();
  }
  // Loopback delivers before the send returns; the wait only bounds a lost datagram.
  const std::uint32_t received = link.Port.Read(buffer, 1, kReadWaitMs);
  const std::size_t stored = std::min({datagram.size(), buffer.size(), kReceiveCapacity});
  Require(received == stored, "Read returns the stored length of the datagram");
  Require(std::equal(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(stored),
                     buffer.begin()),
          "Read stores the datagram from index 0");
  Require(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(stored), buffer.end(),
                      [](std::uint8_t b) { return b == kUntouched; }),
          "Read leaves the rest of the buffer alone");
  return static_cast<std::int32_t>(received);
}

// StripEcho against the plain reading: bytes cmdLen..recvLen-1 move to the front (as far as the
// buffer holds them), the rest stays, and the result is recvLen - cmdLen.
std::int32_t CheckStripEcho(Bytes& buffer, bool simpleBusMode, std::int32_t cmdLen,
                            std::int32_t recvLen) {
  Bytes expected = buffer;
  std::int64_t expectedLength = recvLen;
  if (simpleBusMode) {
    expectedLength = std::int64_t{recvLen} - cmdLen;
    const std::int64_t last = std::min<std::int64_t>(recvLen, std::ssize(buffer));
    if (cmdLen >= 0 && last > cmdLen) {
      std::memmove(expected.data(), buffer.data() + cmdLen,
                   static_cast<std::size_t>(last - cmdLen));
    }
  }
  // A difference beyond 32 bits saturates rather than wrapping into a plausible length.
  expectedLength =
      std::clamp<std::int64_t>(expectedLength, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max());
  const std::int32_t length = qnf::StripEchoBytes(buffer, simpleBusMode, cmdLen, recvLen);
  Require(length == expectedLength, "StripEcho returns recvLen - cmdLen");
  Require(buffer == expected, "StripEcho moves exactly the bytes behind the echo");
  return length;
}

// A block reply of `type` read as the boot loader writes it, or nothing when malformed.
std::optional<std::uint32_t> ExpectedBlockReply(const qnf::LoaderDialect& dialect,
                                                std::int32_t length,
                                                std::span<const std::uint8_t> reply) {
  if (length != dialect.ReplyLength || reply[dialect.ReplyLength - 1] != '.') return std::nullopt;
  const auto nibble = [&](int i) { return std::uint32_t{reply[i]} & 0x0F; };
  const auto byteAt = [&](int i) { return nibble(i) << 4 | nibble(i + 1); };
  switch (dialect.ReplyLength) {
    case 3:
      return byteAt(0);
    case 5:
      return byteAt(0) << 8 | byteAt(2);
    default:
      return byteAt(0) | byteAt(2) << 8 | byteAt(4) << 16 | byteAt(6) << 24;
  }
}

void CheckBlockReplies(std::int32_t length, std::span<const std::uint8_t> reply) {
  for (const qnf::LoaderDialect& dialect : qnf::kLoaderDialects) {
    const auto reported = qnf::CheckBlockReply(dialect.LoaderType, length, reply);
    Require(reported == ExpectedBlockReply(dialect, length, reply),
            "CheckBlockReply: well-formed exactly at the dialect's length with '.' last");
    if (reported) Require(*reported < (std::uint64_t{1} << dialect.ChecksumBits), "checksum width");

    // A reply span shorter than its length is refused, never read past.
    const auto shorter = reply.first(static_cast<std::size_t>(dialect.ReplyLength) - 1);
    try {
      const auto cut = qnf::CheckBlockReply(dialect.LoaderType, length, shorter);
      Require(length != dialect.ReplyLength && !cut, "a short span at the right length throws");
    } catch (const std::invalid_argument&) {
      Require(length == dialect.ReplyLength, "only a short span at the right length throws");
    }
  }
  for (const std::uint8_t unknown : {0, 4, 7, 9, 255}) {
    try {
      (void)qnf::CheckBlockReply(unknown, length, reply);
      Finding("an unknown boot-loader type is refused");
    } catch (const std::invalid_argument&) {
    }
  }
}

void CheckVersionReply(std::span<const std::uint8_t, 8> reply) {
  const std::string major = HexText(reply[1], reply[2]);
  const std::string minor = HexText(reply[3], reply[4]);
  const auto majorValue = ExpectedInteger(major);
  const auto minorValue = ExpectedInteger(minor);
  if (!majorValue) {
    RequireConvertError([&] { qnf::VersionText(reply); }, major, "VersionText: bad first pair");
  } else if (!minorValue) {
    RequireConvertError([&] { qnf::VersionText(reply); }, minor, "VersionText: bad second pair");
  } else {
    // The third field's two bytes are characters one per byte, shown in UTF-8.
    const std::string expected =
        std::to_string(*majorValue) + "." + std::to_string(*minorValue) + "." +
        qnf::Utf8FromLatin1(std::string{static_cast<char>(reply[5]), static_cast<char>(reply[6])});
    Require(qnf::VersionText(reply) == expected, "VersionText");
  }
}

void CheckApplicationModel(std::span<const std::uint8_t> reply) {
  const std::string model = HexText(reply[5], reply[6]);
  const std::string upgrade{static_cast<char>(reply[2]), static_cast<char>(reply[3])};
  const auto modelValue = ExpectedInteger(model);
  const auto upgradeValue = ExpectedInteger(upgrade);
  const auto read = [&] { return qnf::ReadModelID(false, reply); };
  if (!modelValue) {
    RequireConvertError(read, model, "ReadModelID: the model code is converted first");
  } else if (!upgradeValue) {
    RequireConvertError(read, upgrade, "ReadModelID: bad upgrade number");
  } else {
    const qnf::ModelReading reading = read();
    if (*upgradeValue < 2) {
      Require(reading.refusal == qnf::Refusal::NotUserUpgradeable, "ReadModelID: refusal");
    } else {
      Require(reading.refusal == qnf::Refusal::None && reading.RawModelID == *modelValue,
              "ReadModelID: model code");
    }
  }
}

void CheckDetectionReplies(std::int32_t length, std::span<const std::uint8_t> reply) {
  Require(qnf::IsVersionReply(length) == (length == 8), "version reply: eight bytes");
  if (qnf::IsVersionReply(length)) {
    CheckVersionReply(reply.first<8>());
    CheckApplicationModel(reply);
  }
  const bool identified = length == 2 && reply[1] == '.';
  Require(qnf::IsIdentifyReply(length, reply) == identified, "identify reply: byte and '.'");
  if (identified) {
    const qnf::ModelReading reading = qnf::ReadModelID(true, reply);
    Require(reading.refusal == qnf::Refusal::None && reading.RawModelID == reply[0],
            "boot loader's model byte");
  }
}

void CheckIntegerText(std::string_view text) {
  const auto expected = ExpectedInteger(text);
  if (!expected) {
    RequireConvertError([&] { qnf::StrToInt(text); }, text, "StrToInt accepts a bad text");
  } else {
    Require(qnf::StrToInt(text) == *expected, "StrToInt value");
  }
}

std::int32_t LittleEndian32(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[i];
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 9;
  // Larger than the port's receive area, so that cutting a datagram is exercised too.
  constexpr std::size_t kMaxDatagram = 2 * kReceiveCapacity + 64;
  static LoopbackLink link;
  static const std::vector<std::int32_t> commandLengths = CommandLengths();

  std::array<std::uint8_t, kHeader> header{};
  std::copy_n(data, std::min(size, kHeader), header.begin());
  const std::span<const std::uint8_t> datagram =
      size > kHeader ? std::span(data + kHeader, std::min(size - kHeader, kMaxDatagram))
                     : std::span<const std::uint8_t>();

  const std::uint8_t flags = header[0];
  const bool simpleBusMode = flags & 0x01;
  const bool purgeFirst = flags & 0x02;
  const bool rawCommandLength = flags & 0x04;
  const std::int32_t rawLength = LittleEndian32(&header[1]);
  const std::int32_t otherLength = LittleEndian32(&header[5]);
  const std::int32_t cmdLen =
      rawCommandLength
          ? rawLength
          : commandLengths[static_cast<std::uint32_t>(rawLength) % commandLengths.size()];

  // The tool receives into a Response of the port's capacity; a smaller buffer shows that Read
  // never writes past the one it is given.
  std::size_t capacity = kReceiveCapacity;
  if (flags & 0x08) capacity = (flags >> 4) * 9;
  Bytes buffer(capacity, kUntouched);

  const std::int32_t received = CheckRead(link, datagram, purgeFirst, buffer);
  Bytes other = buffer;
  const std::int32_t length = CheckStripEcho(buffer, simpleBusMode, cmdLen, received);
  const std::int32_t otherStripped = CheckStripEcho(other, simpleBusMode, cmdLen, otherLength);

  if (capacity == kReceiveCapacity) {
    CheckDetectionReplies(length, buffer);
    CheckBlockReplies(length, buffer);
    CheckBlockReplies(otherLength, buffer);
    CheckBlockReplies(otherStripped, other);
  }
  CheckIntegerText({reinterpret_cast<const char*>(datagram.data()), datagram.size()});
  return 0;
}
