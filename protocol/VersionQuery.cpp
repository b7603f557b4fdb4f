/*
 * Runs the version command and puts a version, a notice or an error box in front of the person.
 * QueryVersion connects first and sends the request only to a controller that is not in its boot
 * loader; AskVersion opens the port for that one exchange and turns a valid reply into text.
 */
#include "protocol/Commands.h"
#include "protocol/ControllerSession.h"
#include "protocol/DetectionReplies.h"
#include "protocol/FailureDetails.h"
#include "protocol/VersionText.h"

namespace qnf {
namespace {

constexpr std::string_view kBootLoaderVersionText =
    N_("Version information is not available, but MC is ready for updating.");
constexpr std::string_view kNoVersionReplyText =
    N_("The motor controller did not answer the version request.");

}  // namespace

void TControllerSession::QueryVersion() {
  FrontEnd.DisableControls();
  SetStatusColor(StatusColor::BtnFace);
  ControlsEnabler enabler(FrontEnd);
  ShowStatus(std::string_view());
  if (!ConnectController()) return;

  if (MCInBootloaderStatus) {
    ShowStatus(kBootLoaderVersionText);
    Outcome = CommandOutcome::VersionShown;
    return;
  }
  std::int32_t replyLength = 0;
  // No valid reply becomes an empty string, which cannot be confused with a version: VersionText
  // writes at least its two dots.
  const std::string version = AskVersion(replyLength).value_or(std::string());
  ShowStatus(Verbatim(version));
  if (!version.empty()) {
    Outcome = CommandOutcome::VersionShown;
    return;
  }
  // A controller that answered detection but not the question itself is worth a word: an empty
  // status line alone reads as if nothing had happened.
  Outcome = CommandOutcome::NoVersionReply;
  ShowErrorBox(kNoVersionReplyText, UserText([host = UDPPort.Host, replyLength] {
                 return NoVersionReplyDetails(host, replyLength);
               }));
}

std::optional<std::string> TControllerSession::AskVersion(std::int32_t& replyLength) {
  UDPPort.Open();
  PortCloser closer(UDPPort);
  const std::int32_t received = Transact(kVersionCommand, "version");
  replyLength = StripEcho(static_cast<std::int32_t>(CmdStr.size()), received);
  if (!IsVersionReply(replyLength)) return std::nullopt;
  // Throws EConvertError when a pair is not hexadecimal; neither method here catches it, so it
  // leaves QueryVersion before the status text and Outcome are set.
  return VersionText(std::span(Response).first<kVersionReplyLength>());
}

}  // namespace qnf
