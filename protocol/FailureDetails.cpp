#include "protocol/FailureDetails.h"

#include <algorithm>
#include <cstdio>

#include "protocol/Commands.h"
#include "transport/ComPort.h"

namespace qnf {
namespace {

std::string PortText() {
  return "UDP port " + std::to_string(kControllerPort);
}

}  // namespace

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
  // In UTF-8 the last byte of a character beyond ASCII is above '.' as the character is.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string WaitText(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
  return std::to_string(wait.count()) + " ms";
}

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
  std::string text = std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes");
  if (bytes.empty()) return text;
  text += " (";
  for (std::size_t i = 0; i < std::min(bytes.size(), kShown); ++i) {
    if (i > 0) text += ' ';
    text += HexText(bytes[i]).substr(2);
  }
  return text + (bytes.size() > kShown ? " ...)" : ")");
}

std::string CannotConnectDetails(std::string_view address, bool dongle,
                                 const std::vector<ProbeReply>& replies) {
  using Probe = ProbeReply::Probe;
  const std::string where = Quoted(address) + ", " + PortText() + ", " +
                            (dongle ? "through " + std::string(kDongleName)
                                    : "directly (not through " + std::string(kDongleName) + ")");
  const auto answered = [&replies](Probe probe) {
    return std::ranges::any_of(
        replies, [probe](const ProbeReply& r) { return r.Of == probe && !r.Bytes.empty(); });
  };
  const bool anything =
      std::ranges::any_of(replies, [](const ProbeReply& r) { return !r.Bytes.empty(); });
  if (!anything) {
    return "No controller answered at " + where +
           ".\n"
           "Usual causes: a wrong address; no power to the controller" +
           (dongle ? " or the dongle" : "") +
           "; this computer not on the controller's Wi-Fi network; a firewall that blocks " +
           PortText() + ".";
  }

  const bool dongleAlone = answered(Probe::DongleSetUp) && !answered(Probe::Version) &&
                           !answered(Probe::Identify) && !answered(Probe::IdentifyAfterSetUp);
  std::string text =
      dongleAlone ? "Only the dongle answered at " + where + "."
                  : "Something answered at " + where + ", but not as a motor controller does.";
  const std::string identify = Quoted(kIdentifyCommand);
  for (const ProbeReply& reply : replies) {
    text += '\n';
    const bool heard = !reply.Bytes.empty();
    switch (reply.Of) {
      case Probe::Version:
        text += heard ? "The version request (\":e1\" and CR) drew " + BytesText(reply.Bytes) +
                            "; an application answers it with " +
                            std::to_string(kVersionReplyLength) + " bytes behind any echo."
                      : "Nothing answered the version request (\":e1\" and CR).";
        break;
      case Probe::Identify:
        text += heard ? identify + " drew " + BytesText(reply.Bytes) +
                            "; a boot loader answers it with " +
                            std::to_string(kIdentifyReplyLength) +
                            " bytes behind any echo, the last \".\"."
                      : "Nothing answered " + identify + ".";
        break;
      case Probe::DongleSetUp:
        text += heard ? "The dongle answered the set-up of its serial line with " +
                            BytesText(reply.Bytes) + "."
                      : "The dongle did not answer the set-up of its serial line within " +
                            WaitText(kDongleSetupTimeout) + ".";
        break;
      case Probe::IdentifyAfterSetUp:
        text += heard ? "After the set-up, " + identify + " drew " + BytesText(reply.Bytes) + "."
                      : "After the set-up, nothing answered " + identify + " within " +
                            WaitText(kDongleIdentifyTimeout) + ".";
        break;
    }
  }
  return text + (dongleAlone ? "\nUsual causes: no power to the controller; the dongle not "
                               "connected to the controller's serial line."
                             : "\nUsual causes: another device at that address; a controller "
                               "that this tool does not know.");
}

std::string AddressWithPortDetails(std::string_view address) {
  return "The address " + Quoted(address) + " carries a port. The controller's port is always " +
         std::to_string(kControllerPort) + ": give the address alone, " +
         Quoted(address.substr(0, address.rfind(':'))) + ", in the address box (or to --address).";
}

std::string UnknownNameDetails(std::string_view address) {
  return "The address " + Quoted(address) +
         " is not a known name or an IP address: check what you typed.";
}

std::string NoVersionReplyDetails(std::string_view address, std::int32_t replyLength) {
  const std::string request = "the version request that followed (" +
                              Quoted(kVersionCommand.substr(0, kVersionCommand.size() - 1)) +
                              " and CR)";
  const std::string answered =
      "The controller at " + Quoted(address) + " answered detection in its application, but ";
  if (replyLength <= 0) return answered + "not " + request + ".";
  return answered + "its reply to " + request + " has " + std::to_string(replyLength) +
         " bytes where a version has " + std::to_string(kVersionReplyLength) + ".";
}

}  // namespace qnf
