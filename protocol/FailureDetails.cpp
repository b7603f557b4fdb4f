#include "protocol/FailureDetails.h"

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

std::string CannotConnectDetails(std::string_view address, bool dongle) {
  return "No controller answered at " + Quoted(address) + ", " + PortText() + ", " +
         (dongle ? "through " + std::string(kDongleName)
                 : "directly (not through " + std::string(kDongleName) + ")") +
         ".\n"
         "Usual causes: a wrong address; no power to the controller" +
         (dongle ? " or the dongle" : "") +
         "; this computer not on the controller's Wi-Fi network; a firewall that blocks " +
         PortText() + ".";
}

bool NamesAPort(std::string_view address) {
  return address.find(':') != std::string_view::npos;
}

std::string AddressWithPortDetails(std::string_view address) {
  return "The address " + Quoted(address) + " carries a port. The controller's port is always " +
         std::to_string(kControllerPort) + ": give the address alone, " +
         Quoted(address.substr(0, address.find(':'))) + ", in the address box (or to --address).";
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
