#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "protocol/Commands.h"
#include "protocol/ControllerSession.h"
#include "protocol/DetectionReplies.h"
#include "protocol/FailureDetails.h"
#include "transport/CommandStopped.h"

namespace qnf {
namespace {

constexpr auto kTryingText = "Trying to connect to a motor controller ...";
constexpr auto kCannotConnectText = "Can not connect to a motor controller.";

}  // namespace

void TControllerSession::WakeController() {
  // The port's failures are left for the Open of the detection proper, which raises them again.
  // A stop is no failure of the port and passes on.
  try {
    UDPPort.Timeout = TimeoutMs(kProbeTimeout);
    UDPPort.Open();
    CmdStr.assign(kWakeCommand);
    SendCmd(CmdStr, "wake-up");
    Delay(kWakePause);
    const auto received = UDPPort.Read(Response, 1);
    UDPPort.Close();
    // A controller that answers with "." is awake and listening already.
    if (received > 0 && Response[received - 1] == kReplyEnd) return;

    UDPPort.Open();
    for (const std::string_view wake : kWakeSequence) {
      CmdStr.assign(wake);
      SendCmd(CmdStr, "wake-up");
      Delay(kWakeBytePause);
    }
    UDPPort.Read(Response, 1);
    UDPPort.Close();
  } catch (const ECommandStopped&) {
    UDPPort.Close();
    throw;
  } catch (const std::exception&) {
  }
}

bool TControllerSession::ConnectController() {
  LoaderType = 0;
  ShowStatus(kTryingText);
  UDPPort.Host = TrimmedAddress(FrontEnd.ControllerAddress());
  // The resolver's own words ("Host not found") would leave the person guessing.
  if (CarriesPort(UDPPort.Host)) UnforeseenDetails = AddressWithPortDetails(UDPPort.Host);
  // What came back to each probe that judges a reply, for the details should none be a
  // controller's.
  std::vector<ProbeReply> replies;
  Found found = Found::Nothing;
  try {
    found = DetectQuietly(replies);
  } catch (const std::system_error& error) {
    if (UnforeseenDetails.empty() && IsUnknownName(error.code())) {
      UnforeseenDetails = UnknownNameDetails(UDPPort.Host);
    }
    throw;
  }
  UnforeseenDetails.clear();
  ShowStatus({});
  if (found == Found::Nothing) {
    Outcome = CommandOutcome::CannotConnect;
    ShowErrorBox(kCannotConnectText,
                 CannotConnectDetails(UDPPort.Host, FrontEnd.DongleTicked(), replies));
  }
  return found != Found::Nothing;
}

TControllerSession::Found TControllerSession::DetectQuietly(std::vector<ProbeReply>& replies) {
  WakeController();
  const auto heard = [this, &replies](ProbeReply::Probe probe, std::int32_t received) {
    const auto length = static_cast<std::size_t>(std::max(received, 0));
    replies.push_back({probe, {Response.begin(), Response.begin() + length}});
  };

  if (!UDPPort.Open()) return Found::Nothing;
  PortCloser closer;
  SimpleBusMode = false;
  UDPPort.PurgeIn();

  // An echoing link returns the probe itself ahead of anything else.
  const std::int32_t echoed = Transact(kEchoProbe, "echo probe");
  SimpleBusMode = echoed >= 1 && Response[0] == kReplyEnd;
  Delay(kEchoSettlePause);
  UDPPort.PurgeIn();
  UDPPort.PurgeIn();

  std::int32_t received = Transact(kVersionCommand, "version");
  if (IsVersionReply(StripEcho(static_cast<std::int32_t>(CmdStr.size()), received))) {
    MCInBootloaderStatus = false;
    return Found::Application;
  }
  heard(ProbeReply::Probe::Version, received);

  const auto bootLoaderAnswered = [this](std::int32_t length) {
    return IsIdentifyReply(StripEcho(static_cast<std::int32_t>(CmdStr.size()), length), Response);
  };
  received = Transact(kIdentifyCommand, "identify");
  if (bootLoaderAnswered(received)) {
    MCInBootloaderStatus = true;
    return Found::BootLoader;
  }
  heard(ProbeReply::Probe::Identify, received);
  // Total silence through a dongle may mean its serial line runs at the wrong speed.
  if (received != 0 || !FrontEnd.DongleTicked()) return Found::Nothing;

  CmdStr.assign(kDongleSetupCommand);
  SendCmd(CmdStr, "dongle set-up");
  UDPPort.Timeout = TimeoutMs(kDongleSetupTimeout);
  received = static_cast<std::int32_t>(UDPPort.Read(Response, 1));
  heard(ProbeReply::Probe::DongleSetUp, received);
  if (received == 0) return Found::Nothing;

  CmdStr.assign(kIdentifyCommand);
  SendCmd(CmdStr, "identify");
  UDPPort.Timeout = TimeoutMs(kDongleIdentifyTimeout);
  received = static_cast<std::int32_t>(UDPPort.Read(Response, 1));
  if (!bootLoaderAnswered(received)) {
    heard(ProbeReply::Probe::IdentifyAfterSetUp, received);
    return Found::Nothing;
  }
  MCInBootloaderStatus = true;
  return Found::BootLoader;
}

}  // namespace qnf
