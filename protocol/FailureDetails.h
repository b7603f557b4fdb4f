#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The specifics of a failure, shown beside its unchanged text (the box's details, a second line
// on the command line): what was found, what was expected, where. Each is one sentence or more a
// line, without a line break at the end; the front-ends add where the command's trace is.
namespace qnf {

// "0x0B" for a byte; `digits` is the least number of hexadecimal digits.
std::string HexText(std::uint64_t value, int digits = 2);

// The text in double quotes, as the details name what was given.
std::string Quoted(std::string_view text);

// An error text as the system's standard error box shows it: with a full stop at the end unless
// it ends in a stop or another character at or below '.' already.
std::string StandardErrorText(std::string_view message);

// "10 s", or "150 ms" for a wait that is no whole number of seconds.
std::string WaitText(std::chrono::milliseconds wait);

// Adds a full stop unless the text ends in one already, or in another stop a system put there.
std::string Sentence(std::string_view text);

// What came back to one of detection's probes that judge a reply: the datagram as received, any
// echo included; empty when nothing came.
struct ProbeReply {
  enum class Probe { Version, Identify, DongleSetUp, IdentifyAfterSetUp };
  Probe Of;
  std::vector<std::uint8_t> Bytes;
};

// No controller answered detection: where it asked, over which link, what came back instead if
// anything did, and what usually causes it.
std::string CannotConnectDetails(std::string_view address, bool dongle,
                                 const std::vector<ProbeReply>& replies);

// "5 bytes (41 42 43 44 45)": a datagram's length and its first bytes.
std::string BytesText(std::span<const std::uint8_t> bytes);

// That the port is always the controller's, and the address it should have been (the address
// carries a port, see CarriesPort).
std::string AddressWithPortDetails(std::string_view address);

// The address gave no address to send to (see IsUnknownName): what was typed, quoted, and that
// it is no known name or IP address. Whether a name server could be asked, the system's own text
// says.
std::string UnknownNameDetails(std::string_view address);

// A controller answered detection, then not the version request: `replyLength` bytes came (after
// the echo), 0 for none.
std::string NoVersionReplyDetails(std::string_view address, std::int32_t replyLength);

}  // namespace qnf
