#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "protocol/FailureDetails.h"
#include "protocol/IntegerText.h"
#include "protocol/VersionText.h"
#include "transport/CommandStopped.h"
#include "transport/PortTrace.h"
#include "update/UpdateEngine.h"

namespace qnf {
namespace {

constexpr auto kTurnOffAndOn =
    "Turn the controller's power off, then on again: its new firmware starts then.";
constexpr auto kStillInBootLoader =
    "Not power-cycled yet: the controller still answers from its boot loader. Turn its power "
    "off, then on again.";
constexpr auto kOff = "The controller is off: turn it on again.";
constexpr auto kBackWithoutVersion =
    "The controller is back, but its version reply could not be read: asking again.";
// The shortest round of watching: a send that fails at once must not turn it into a busy loop.
constexpr std::chrono::milliseconds kShortestRound{1000};

}  // namespace

void TUpdateEngine::ConfirmPowerCycle(std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  VersionAfter.clear();
  // The update's outcome is reported: from here on a click, a close or Ctrl-C ends the watching.
  EndReporting();
  if (UDPPort.Trace) UDPPort.Trace->Note("watching the power cycle for " + WaitText(wait));
  // Said again only when it changes: the trace keeps one line per change, not one per round.
  std::string shown;
  const auto say = [this, &shown](const std::string& text) {
    if (text == shown) return;
    shown = text;
    ShowConfirmation(text);
  };
  say(kTurnOffAndOn);
  // Where programming left it.
  bool inBootLoader = true;
  const auto deadline = Clock::now() + wait;
  try {
    while (Clock::now() < deadline) {
      const auto roundEnd = std::min(Clock::now() + kShortestRound, deadline);
      std::vector<ProbeReply> replies;
      Found found = Found::Nothing;
      try {
        found = DetectQuietly(replies);
      } catch (const std::system_error&) {
        // The network goes with the dongle's power: a send it refuses is as good as silence.
        UDPPort.Close();
      }
      if (found == Found::Application) {
        // Detection's version request has been answered: its reply is the version.
        std::optional<std::string> version;
        try {
          version = VersionText(std::span(Response).first<kVersionReplyLength>());
        } catch (const EConvertError&) {
          // Garbled; the next round may bring it whole.
        }
        if (version) {
          VersionAfter = *version;
          const bool same = !VersionBefore.empty() && VersionAfter == VersionBefore;
          Outcome = same ? CommandOutcome::ConfirmedSameVersion : CommandOutcome::Confirmed;
          say(same ? "Running " + VersionAfter + ", the same version as before."
              : VersionBefore.empty()
                  ? "Now running " + VersionAfter + "."
                  : "Now running " + VersionAfter + " (was " + VersionBefore + ").");
          return;
        }
        say(kBackWithoutVersion);
      } else {
        inBootLoader = found == Found::BootLoader;
        say(inBootLoader ? kStillInBootLoader : kOff);
      }
      if (const auto now = Clock::now(); now < roundEnd) {
        Delay(std::chrono::duration_cast<std::chrono::milliseconds>(roundEnd - now));
      }
    }
  } catch (const ECommandStopped&) {
    UDPPort.Close();
    Outcome = CommandOutcome::NotConfirmed;
    say("Not confirmed: the watching ended before the controller came back.");
    return;
  }
  Outcome = CommandOutcome::NotConfirmed;
  say(inBootLoader ? "Not confirmed: after " + WaitText(wait) +
                         " the controller still answers from its boot loader."
                   : "Not confirmed: no answer from the controller within " + WaitText(wait) + ".");
}

}  // namespace qnf
