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
#include "trace/PortTrace.h"
#include "transport/CommandStopped.h"
#include "update/ConfirmationTexts.h"
#include "update/UpdateEngine.h"

namespace qnf {
namespace {

// The shortest round of watching: a send that fails at once must not turn it into a busy loop.
constexpr std::chrono::milliseconds kShortestRound{1000};

// What the last round that ran to its end saw of the controller.
enum class Seen { BootLoader, Nothing, UnreadableVersion };

}  // namespace

void TUpdateEngine::ConfirmPowerCycle(std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  VersionAfter.clear();
  // The update's outcome is reported: from here on a click, a close or Ctrl-C ends the watching,
  // and one that came while it was reported ends it before it starts.
  EndReporting();
  Note("watching the power cycle for " + UserText([wait] { return WaitText(wait); }).English());
  const auto start = Clock::now();
  const auto deadline = start + wait;
  // Said again only when it changes: the trace keeps one line per change, not one per round. The
  // time left goes only to the row. `shown` is the English text; the form and its facts compose it
  // again in the person's language for the row.
  std::string shown;
  ConfirmationForm shownForm = ConfirmationForm::TurnOffAndOn;
  ConfirmationFacts shownFacts;
  bool watchingText = false;
  std::optional<std::chrono::seconds> leftShown;
  const auto showTimeLeft = [&] {
    if (!watchingText) return;
    const auto left = std::max(std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()),
                               std::chrono::seconds::zero());
    // The ending follows at once.
    if (left == leftShown || left == std::chrono::seconds::zero()) return;
    leftShown = left;
    FrontEnd.ShowConfirmationTimeLeft(WithTimeLeft(ConfirmationText(shownForm, shownFacts), left));
  };
  const auto say = [&](ConfirmationForm form, const ConfirmationFacts& facts = {}) {
    const UserText text([form, facts] { return ConfirmationText(form, facts); });
    std::string english = text.English();
    if (english == shown) return;
    shown = std::move(english);
    shownForm = form;
    shownFacts = facts;
    watchingText = kConfirmationForms[static_cast<std::size_t>(form)].Watching;
    leftShown.reset();
    ShowConfirmation(text);
    showTimeLeft();
  };
  say(ConfirmationForm::TurnOffAndOn);
  // Until a round has run to its end nothing has been seen: the boot loader that programming left
  // may be gone already.
  Seen seen = Seen::Nothing;
  std::vector<std::uint8_t> unreadable;
  const ProbeLimit limit{deadline, showTimeLeft};
  try {
    while (Clock::now() < deadline) {
      const auto roundEnd = std::min(Clock::now() + kShortestRound, deadline);
      std::vector<ProbeReply> replies;
      Found found = Found::Nothing;
      try {
        found = DetectQuietly(replies, limit);
      } catch (const std::system_error&) {
        // The network goes with the dongle's power: a send it refuses is as good as silence.
        UDPPort.Close();
      }
      if (found == Found::Application) {
        // Detection's version request has been answered: its reply is the version.
        const auto reply = std::span(Response).first<kVersionReplyLength>();
        std::optional<std::string> version;
        try {
          version = VersionText(reply);
        } catch (const EConvertError&) {
          // Garbled; the next round may bring it whole.
        }
        if (version) {
          VersionAfter = *version;
          const ConfirmationFacts facts{
              .Before = VersionBefore, .After = VersionAfter, .Waited = {}, .Reply = {}};
          if (VersionBefore.empty() || VersionAfter != VersionBefore) {
            Outcome = CommandOutcome::Confirmed;
            say(VersionBefore.empty() ? ConfirmationForm::NowRunning
                                      : ConfirmationForm::NowRunningWas,
                facts);
          } else if (SameVersionExpected ||
                     std::ranges::find(VersionsConfirmedBefore, VersionAfter) !=
                         VersionsConfirmedBefore.end()) {
            Outcome = CommandOutcome::ConfirmedSameVersion;
            say(ConfirmationForm::SameVersionExpected, facts);
          } else {
            // A boot loader that kept the old application looks just the same.
            Outcome = CommandOutcome::SameVersionUnproven;
            say(ConfirmationForm::SameVersionUnproven, facts);
          }
          return;
        }
        seen = Seen::UnreadableVersion;
        unreadable.assign(reply.begin(), reply.end());
        say(ConfirmationForm::BackWithoutVersion);
      } else if (found == Found::BootLoader || Clock::now() < deadline) {
        // A round cut short by the end of the wait saw nothing either way.
        seen = found == Found::BootLoader ? Seen::BootLoader : Seen::Nothing;
        say(seen == Seen::BootLoader ? ConfirmationForm::StillInBootLoader : ConfirmationForm::Off);
      }
      showTimeLeft();
      if (const auto now = Clock::now(); now < roundEnd) {
        Delay(std::chrono::ceil<std::chrono::milliseconds>(roundEnd - now));
      }
    }
  } catch (const ECommandStopped&) {
    UDPPort.Close();
    Outcome = CommandOutcome::NotConfirmed;
    say(ConfirmationForm::NotConfirmedStopped);
    return;
  }
  Outcome = CommandOutcome::NotConfirmed;
  const ConfirmationFacts facts{
      .Before = {},
      .After = {},
      .Waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start),
      .Reply = unreadable};
  say(seen == Seen::BootLoader          ? ConfirmationForm::NotConfirmedInBootLoader
      : seen == Seen::UnreadableVersion ? ConfirmationForm::NotConfirmedUnreadable
                                        : ConfirmationForm::NotConfirmedNoAnswer,
      facts);
}

}  // namespace qnf
