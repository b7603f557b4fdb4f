/*
 * Turns what a failed exchange left behind (an address, a link, the replies' bytes) into
 * translated sentences for the person. Small formatters for hexadecimal, quotes, waits and byte
 * dumps feed the longer texts, which put their results into the numbered places of translatable
 * templates. The longest text first judges all replies together, then gives each probe a line in
 * the order it was recorded, and ends with causes that match the judgement. No function keeps
 * state between calls.
 */
#include "protocol/FailureDetails.h"

#include <algorithm>
#include <cstdio>

#include "platform/Translation.h"
#include "protocol/Commands.h"
#include "transport/ComPort.h"

namespace qnf {
namespace {

// Where detection asked: the address as given, the port, and over which link.
std::string WhereText(std::string_view address, bool dongle) {
  // TRANSLATORS: {1} is the address in quotes, {2} the UDP port number.
  return dongle ? Tr("{1}, UDP port {2}, through the Veldris Wi-Fi dongle", Quoted(address),
                     kControllerPort)
                : Tr("{1}, UDP port {2}, directly (not through the Veldris Wi-Fi dongle)",
                     Quoted(address), kControllerPort);
}

}  // namespace

// `digits` pads with zeros but never shortens: 0x1234 with 2 digits gives "0x1234". The buffer has
// room for "0x" and 29 digits, and snprintf cuts off any padding beyond that.
std::string HexText(std::uint64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string Quoted(std::string_view text) {
  return '"' + std::string(text) + '"';
}

std::string StandardErrorText(std::string_view message) {
  std::string text(message);
  // A translation ends in its own language's full stop; a system's text in UTF-8 otherwise gets
  // one, as the last byte of a character beyond ASCII is above '.' as the character is.
  for (const std::string_view stop : {"\u3002", "\uFF01", "\uFF1F"}) {
    // These stops take three bytes in UTF-8, and the last byte is above '.' (U+3002 ends in 0x82),
    // so without this test the next step would add a second stop.
    if (text.ends_with(stop)) return text;
  }
  // Where char is signed, a byte such as 0x82 would compare as negative and the text would get no
  // stop; the cast prevents that. '!' and ')' lie below '.' and stay as they are. An empty text
  // stays empty.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string WaitText(std::chrono::milliseconds wait) {
  // 10000 ms becomes "10 s" and 0 becomes "0 s", while 1500 ms stays "1500 ms" rather than being
  // rounded.
  if (wait.count() % 1000 == 0) return Tr("{1} s", wait.count() / 1000);
  return Tr("{1} ms", wait.count());
}

// Unlike StandardErrorText, this looks for three particular marks, so a text ending in ')' does
// get a full stop here.
std::string Sentence(std::string_view text) {
  std::string sentence(text);
  if (!sentence.empty() && sentence.back() != '.' && sentence.back() != '!' &&
      sentence.back() != '?') {
    sentence += '.';
  }
  return sentence;
}

std::string BytesText(std::span<const std::uint8_t> bytes) {
  // Enough to recognise what answered; the trace has the rest.
  constexpr std::size_t kShown = 8;
  const std::string count =
      bytes.size() == 1 ? Tr("{1} byte", bytes.size()) : Tr("{1} bytes", bytes.size());
  // An empty datagram ends here as "0 bytes", without empty parentheses behind it.
  if (bytes.empty()) return count;
  std::string hex;
  for (std::size_t i = 0; i < std::min(bytes.size(), kShown); ++i) {
    if (i > 0) hex += ' ';
    // HexText puts "0x" in front, which substr(2) drops to keep the dump short: 0x0B is shown as
    // "0B".
    hex += HexText(bytes[i]).substr(2);
  }
  if (bytes.size() > kShown) hex += " ...";
  return count + " (" + hex + ")";
}

std::string CannotConnectDetails(std::string_view address, bool dongle,
                                 const std::vector<ProbeReply>& replies) {
  using Probe = ProbeReply::Probe;
  const std::string where = WhereText(address, dongle);
  // A probe that was never sent has no entry, and one that met silence has an entry without bytes;
  // both count as unanswered.
  const auto answered = [&replies](Probe probe) {
    return std::ranges::any_of(
        replies, [probe](const ProbeReply& r) { return r.Of == probe && !r.Bytes.empty(); });
  };
  const bool anything =
      std::ranges::any_of(replies, [](const ProbeReply& r) { return !r.Bytes.empty(); });
  // With total silence the lines for each probe would only repeat the same thing, so the text goes
  // straight to the causes. An empty `replies` ends here too.
  if (!anything) {
    return Tr("No controller answered at {1}.", where) + '\n' +
           (dongle ? Tr("Usual causes: a wrong address; no power to the controller or the dongle; "
                        "this computer not on the controller's Wi-Fi network; a firewall that "
                        "blocks UDP port {1}.",
                        kControllerPort)
                   : Tr("Usual causes: a wrong address; no power to the controller; this computer "
                        "not on the controller's Wi-Fi network; a firewall that blocks UDP port "
                        "{1}.",
                        kControllerPort));
  }

  // Detection sets up the dongle only after silence on the first identify, but the version request
  // may still have drawn bytes. Those could come from another device, so every other probe must
  // have stayed silent before the dongle alone is named.
  const bool dongleAlone = answered(Probe::DongleSetUp) && !answered(Probe::Version) &&
                           !answered(Probe::Identify) && !answered(Probe::IdentifyAfterSetUp);
  std::string text =
      dongleAlone ? Tr("Only the dongle answered at {1}.", where)
                  : Tr("Something answered at {1}, but not as a motor controller does.", where);
  const std::string identify = Quoted(kIdentifyCommand);
  for (const ProbeReply& reply : replies) {
    // The line break comes before the switch, so a new Probe value without a case of its own would
    // leave an empty line in the text.
    text += '\n';
    const bool heard = !reply.Bytes.empty();
    switch (reply.Of) {
      case Probe::Version:
        // The count shown is the whole datagram's, echo included: behind the echo of this
        // four-byte command, a three-byte reply counts as 7 bytes. Hence the words "behind any
        // echo" next to the expected length.
        text += heard ? Tr("The version request (\":e1\" and CR) drew {1}; an application answers "
                           "it with {2} bytes behind any echo.",
                           BytesText(reply.Bytes), kVersionReplyLength)
                      : std::string(Tr("Nothing answered the version request (\":e1\" and CR)."));
        break;
      case Probe::Identify:
        text += heard ? Tr("{1} drew {2}; a boot loader answers it with {3} bytes behind any echo, "
                           "the last \".\".",
                           identify, BytesText(reply.Bytes), kIdentifyReplyLength)
                      : Tr("Nothing answered {1}.", identify);
        break;
      case Probe::DongleSetUp:
        // The wait named for silence is the constant DetectQuietly passes to this probe, so the
        // text follows when the wait is changed.
        text += heard ? Tr("The dongle answered the set-up of its serial line with {1}.",
                           BytesText(reply.Bytes))
                      : Tr("The dongle did not answer the set-up of its serial line within {1}.",
                           WaitText(kDongleSetupTimeout));
        break;
      case Probe::IdentifyAfterSetUp:
        text += heard ? Tr("After the set-up, {1} drew {2}.", identify, BytesText(reply.Bytes))
                      : Tr("After the set-up, nothing answered {1} within {2}.", identify,
                           WaitText(kDongleIdentifyTimeout));
        break;
    }
  }
  text += '\n';
  text += dongleAlone ? Tr("Usual causes: no power to the controller; the dongle not connected to "
                           "the controller's serial line.")
                      : Tr("Usual causes: another device at that address; a controller that this "
                           "tool does not know.");
  return text;
}

// Cuts at the last colon, so "drive:5000" is suggested as "drive". Without a colon rfind gives
// npos and substr keeps the whole address.
std::string AddressWithPortDetails(std::string_view address) {
  // TRANSLATORS: {1} is the address as given, {2} the controller's port, {3} the address without
  // the port; "--address" is the command line's option and stays as it is.
  return Tr(
      "The address {1} carries a port. The controller's port is always {2}: give the "
      "address alone, {3}, in the address box (or to --address).",
      Quoted(address), kControllerPort, Quoted(address.substr(0, address.rfind(':'))));
}

std::string UnknownNameDetails(std::string_view address) {
  return Tr("The address {1} is not a known name or an IP address: check what you typed.",
            Quoted(address));
}

std::string NoVersionReplyDetails(std::string_view address, std::int32_t replyLength) {
  // The command's last character is the CR, which would break the line inside the quotes; it is
  // cut off here and named in words by the templates.
  const std::string request = Quoted(kVersionCommand.substr(0, kVersionCommand.size() - 1));
  // A length behind the echo can be negative: on an echoing link, silence after the four-byte
  // request gives 0 - 4 = -4, which counts as no reply.
  if (replyLength <= 0) {
    return Tr(
        "The controller at {1} answered detection in its application, but not the version "
        "request that followed ({2} and CR).",
        Quoted(address), request);
  }
  return Tr(
      "The controller at {1} answered detection in its application, but its reply to the "
      "version request that followed ({2} and CR) has {3} bytes where a version has {4}.",
      Quoted(address), request, replyLength, kVersionReplyLength);
}

}  // namespace qnf
