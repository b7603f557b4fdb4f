#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Translation.h"

namespace qnf {

// Every text the confirmation row beside the status line can show, while the watching of a power
// cycle runs and as it ends. They are kept short and in one place: the row is one line in both
// windows.
enum class ConfirmationForm {
  // While it watches; the row adds the time left to these.
  TurnOffAndOn,
  StillInBootLoader,
  Off,
  BackWithoutVersion,
  // How it ends.
  NowRunning,
  NowRunningWas,
  SameVersionExpected,
  SameVersionUnproven,
  NotConfirmedInBootLoader,
  NotConfirmedNoAnswer,
  NotConfirmedUnreadable,
  NotConfirmedStopped,
};

// What a form names: the versions before and after, the time waited, the bytes of a reply.
struct ConfirmationFacts {
  std::string Before = {};
  std::string After = {};
  std::chrono::milliseconds Waited{0};
  std::vector<std::uint8_t> Reply = {};
};

struct ConfirmationFormRow {
  ConfirmationForm Form;
  bool Watching;  // shown while the watching runs, with the time left
  // {before}, {after}, {waited} and {reply} stand for the facts; translated where it is shown.
  std::string_view Text;
};

// clang-format off
inline constexpr std::array<ConfirmationFormRow, 12> kConfirmationForms{{
    {ConfirmationForm::TurnOffAndOn,       true,  N_("Turn the controller off, then on: its new firmware starts then.")},
    {ConfirmationForm::StillInBootLoader,  true,  N_("Not power-cycled yet: still in its boot loader. Turn it off, then on.")},
    {ConfirmationForm::Off,                true,  N_("The controller is off: turn it on again.")},
    {ConfirmationForm::BackWithoutVersion, true,  N_("It is back, but its version reply is unreadable: asking again.")},
    {ConfirmationForm::NowRunning,         false, N_("Now running {after}.")},
    {ConfirmationForm::NowRunningWas,      false, N_("Now running {after} (was {before}).")},
    {ConfirmationForm::SameVersionExpected, false, N_("Running {after}, the same version as before, as expected.")},
    {ConfirmationForm::SameVersionUnproven, false, N_("Still {after}: a new firmware of that version, or the old one kept?")},
    {ConfirmationForm::NotConfirmedInBootLoader, false, N_("Not confirmed: in its boot loader after {waited}. Cycle power, or update again.")},
    {ConfirmationForm::NotConfirmedNoAnswer, false, N_("Not confirmed: no answer in {waited}. Check its power, press MC Version.")},
    {ConfirmationForm::NotConfirmedUnreadable, false, N_("Not confirmed: back, version unreadable: {reply}. Press MC Version.")},
    {ConfirmationForm::NotConfirmedStopped, false, N_("Not confirmed: the watching was stopped. Press MC Version to check.")},
}};
// clang-format on

static_assert(
    [] {
      for (std::size_t i = 0; i < kConfirmationForms.size(); ++i) {
        if (kConfirmationForms[i].Form != static_cast<ConfirmationForm>(i)) return false;
      }
      return kConfirmationForms.back().Form == ConfirmationForm::NotConfirmedStopped;
    }(),
    "one row per form, in their order");

// The form's text with its facts in place, in the current language.
std::string ConfirmationText(ConfirmationForm form, const ConfirmationFacts& facts = {});

// A text shown while the watching runs, with the time left: "... (1:59 left)".
std::string WithTimeLeft(std::string_view text, std::chrono::seconds left);

// "1 s", "2 min 5 s": a time waited, to the second.
std::string SecondsText(std::chrono::milliseconds waited);

// Every form at its widest, facts and time left included: what the row must fit.
std::vector<std::string> WidestConfirmationTexts();

}  // namespace qnf
