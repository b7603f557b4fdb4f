#include <algorithm>
#include <chrono>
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

constexpr std::string_view kTryingText = N_("Trying to connect to a motor controller ...");
constexpr std::string_view kCannotConnectText = N_("Can not connect to a motor controller.");
// The longest slice of a read under a limit with a tick: the watching's row counts down by it.
constexpr milliseconds kTickSlice{1000};

using Clock = std::chrono::steady_clock;

bool Unlimited(const ProbeLimit& limit) {
  return limit.Deadline == Clock::time_point::max();
}

// What is left of `wanted` before the limit's deadline.
milliseconds Within(const ProbeLimit& limit, milliseconds wanted) {
  if (Unlimited(limit)) return wanted;
  const auto left = std::chrono::ceil<milliseconds>(limit.Deadline - Clock::now());
  return std::clamp(left, milliseconds::zero(), wanted);
}

bool Over(const ProbeLimit& limit) {
  return !Unlimited(limit) && Clock::now() >= limit.Deadline;
}

}  // namespace

std::int32_t TControllerSession::ReadWithin(const ProbeLimit& limit, milliseconds wait) {
  if (Unlimited(limit)) {
    ReadTimeout = TimeoutMs(wait);
    return ReadReply();
  }
  const auto end = std::min(Clock::now() + wait, limit.Deadline);
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(end - Clock::now());
    if (left <= milliseconds::zero()) return 0;
    ReadTimeout = TimeoutMs(limit.Tick ? std::min(left, kTickSlice) : left);
    if (const auto received = ReadReply(); received > 0) return received;
    if (limit.Tick) limit.Tick();
  }
}

std::int32_t TControllerSession::TransactWithin(const ProbeLimit& limit, std::string_view command,
                                                std::string_view meaning, milliseconds wait) {
  CmdStr.assign(command);
  SendCmd(CmdStr, meaning);
  return ReadWithin(limit, wait);
}

void TControllerSession::DelayWithin(const ProbeLimit& limit, milliseconds pause) {
  Delay(Within(limit, pause));
}

void TControllerSession::WakeController(const ProbeLimit& limit) {
  // The port's failures are left for the Open of the detection proper, which raises them again.
  // A stop is no failure of the port and passes on.
  try {
    // Sends wait for room as long as reads wait for replies.
    UDPPort.SendTimeout = TimeoutMs(Within(limit, kProbeTimeout));
    ReadTimeout = UDPPort.SendTimeout;
    UDPPort.Open();
    CmdStr.assign(kWakeCommand);
    SendCmd(CmdStr, "wake-up");
    DelayWithin(limit, kWakePause);
    const auto received = ReadWithin(limit, kProbeTimeout);
    UDPPort.Close();
    // A controller that answers with "." is awake and listening already.
    if (received > 0 && Response[received - 1] == kReplyEnd) return;
    if (Over(limit)) return;

    UDPPort.Open();
    for (const std::string_view wake : kWakeSequence) {
      CmdStr.assign(wake);
      SendCmd(CmdStr, "wake-up");
      DelayWithin(limit, kWakeBytePause);
    }
    ReadWithin(limit, kProbeTimeout);
    UDPPort.Close();
  } catch (const ECommandStopped&) {
    UDPPort.Close();
    throw;
  } catch (const std::exception&) {
  }
}

bool TControllerSession::ConnectController() {
  LoaderType = 0;
  ControllerFound = false;
  ShowStatus(kTryingText);
  UDPPort.Host = TrimmedAddress(Address);
  // The resolver's own words ("Host not found") would leave the person guessing.
  if (CarriesPort(UDPPort.Host)) {
    UnforeseenDetails = UserText([host = UDPPort.Host] { return AddressWithPortDetails(host); });
  }
  // What came back to each probe that judges a reply, for the details should none be a
  // controller's.
  std::vector<ProbeReply> replies;
  Found found = Found::Nothing;
  try {
    found = DetectQuietly(replies);
  } catch (const std::system_error& error) {
    if (UnforeseenDetails.English().empty() && IsUnknownName(error.code())) {
      UnforeseenDetails = UserText([host = UDPPort.Host] { return UnknownNameDetails(host); });
    }
    throw;
  }
  UnforeseenDetails = std::string_view();
  ShowStatus(std::string_view());
  if (found == Found::Nothing) {
    Outcome = CommandOutcome::CannotConnect;
    ShowErrorBox(kCannotConnectText,
                 UserText([host = UDPPort.Host, dongle = FrontEnd.DongleTicked(), &replies] {
                   return CannotConnectDetails(host, dongle, replies);
                 }));
  }
  ControllerFound = found != Found::Nothing;
  return ControllerFound;
}

TControllerSession::Found TControllerSession::DetectQuietly(std::vector<ProbeReply>& replies,
                                                            const ProbeLimit& limit) {
  WakeController(limit);
  if (Over(limit)) return Found::Nothing;
  const auto heard = [this, &replies](ProbeReply::Probe probe, std::int32_t received) {
    const auto length = static_cast<std::size_t>(std::max(received, 0));
    replies.push_back({probe, {Response.begin(), Response.begin() + length}});
  };

  if (!UDPPort.Open()) return Found::Nothing;
  PortCloser closer(UDPPort);
  SimpleBusMode = false;
  UDPPort.PurgeIn();

  // An echoing link returns the probe itself ahead of anything else.
  const std::int32_t echoed = TransactWithin(limit, kEchoProbe, "echo probe", kProbeTimeout);
  SimpleBusMode = echoed >= 1 && Response[0] == kReplyEnd;
  DelayWithin(limit, kEchoSettlePause);
  if (Over(limit)) return Found::Nothing;
  UDPPort.PurgeIn();
  UDPPort.PurgeIn();

  std::int32_t received = TransactWithin(limit, kVersionCommand, "version", kProbeTimeout);
  if (IsVersionReply(StripEcho(static_cast<std::int32_t>(CmdStr.size()), received))) {
    MCInBootloaderStatus = false;
    return Found::Application;
  }
  heard(ProbeReply::Probe::Version, received);

  const auto bootLoaderAnswered = [this](std::int32_t length) {
    return IsIdentifyReply(StripEcho(static_cast<std::int32_t>(CmdStr.size()), length), Response);
  };
  if (Over(limit)) return Found::Nothing;
  received = TransactWithin(limit, kIdentifyCommand, "identify", kProbeTimeout);
  if (bootLoaderAnswered(received)) {
    MCInBootloaderStatus = true;
    return Found::BootLoader;
  }
  heard(ProbeReply::Probe::Identify, received);
  // Total silence through a dongle may mean its serial line runs at the wrong speed.
  if (received != 0 || !FrontEnd.DongleTicked() || Over(limit)) return Found::Nothing;

  received = TransactWithin(limit, kDongleSetupCommand, "dongle set-up", kDongleSetupTimeout);
  heard(ProbeReply::Probe::DongleSetUp, received);
  if (received == 0 || Over(limit)) return Found::Nothing;

  received = TransactWithin(limit, kIdentifyCommand, "identify", kDongleIdentifyTimeout);
  if (!bootLoaderAnswered(received)) {
    heard(ProbeReply::Probe::IdentifyAfterSetUp, received);
    return Found::Nothing;
  }
  MCInBootloaderStatus = true;
  return Found::BootLoader;
}

}  // namespace qnf
