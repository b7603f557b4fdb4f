#include "window/ShownTexts.h"

#include <chrono>
#include <string_view>

#include "platform/Translation.h"
#include "protocol/FailureDetails.h"
#include "update/ConfirmationTexts.h"
#include "update/ImageFit.h"
#include "update/ModelTable.h"
#include "update/ProgressEstimate.h"
#include "update/UpdateFailureDetails.h"
#include "window/WindowFrontEnd.h"

namespace qnf::window {
namespace {

// The widest each value can be: a version of two three-digit numbers and two characters, an
// address name of the length people give them, and a trace path as deep as a person's folders go.
constexpr std::string_view kLongVersion = "255.255.WW";
constexpr std::string_view kAddress = "workshop-motor-controller-2";
constexpr std::string_view kTracePath =
    "/home/person-with-a-long-name/.local/state/WiFiUpdate/traces/"
    "2026-12-17T23-59-59.999-update.trace";

}  // namespace

std::vector<ShownText> EveryShownText() {
  // In the current language, as the engine and the window show them.
  std::vector<ShownText> texts = {
      // The status line.
      {kPrompt, std::string(Tr("Trying to connect to a motor controller ...")), {}},
      {kPrompt, std::string(Tr("Wait...")), {}},
      {kPrompt, McuProgressText(100, 2), {}},
      {kPrompt, std::string(Tr("Checksum error.")), {}},
      {kPrompt, std::string(Tr("Update Complete. Turn off power.")), {}},
      {kPrompt,
       std::string(Tr("Version information is not available, but MC is ready for updating.")),
       {}},
      {kPrompt, std::string(kLongVersion), {}},
      // The progress bar.
      {kProgress, ProgressBarText(99, 100, std::chrono::hours(99)), {}},
  };
  // The row under them, while the controller's power cycle is watched and as it ends.
  for (std::string& text : WidestConfirmationTexts())
    texts.push_back({kConfirmation, std::move(text), {}});

  // Boxes, with their details as the window adds the trace's path to them.
  const std::filesystem::path trace(kTracePath);
  const auto box = [&](std::string_view text, std::string_view details) {
    texts.push_back(
        {kPGMLoad, std::string(Tr(text)), BoxDetails(details, trace, trace.parent_path())});
  };
  box("Can not connect to a motor controller.", CannotConnectDetails(kAddress, true, {}));
  box("Can not connect to a motor controller.",
      CannotConnectDetails(kAddress, false,
                           {{ProbeReply::Probe::Version, std::vector<std::uint8_t>(64, 0x41)},
                            {ProbeReply::Probe::Identify, {}}}));
  // A system's own words, as it writes them in any language.
  texts.push_back({kPGMLoad,
                   StandardErrorText("Host not found (non-authoritative), try again later"),
                   BoxDetails(UnknownNameDetails(kAddress), trace, trace.parent_path())});
  const std::vector<std::uint8_t> otherModel(0x10000, 0x20);
  box(kWrongSizeError, WrongSizeDetails(InspectImage(0x10000, otherModel), 0x0B, 0x0B, 0x4000));
  box(kCloseRefused, {});
  box(kUpdateAgainQuestion, {});
  return texts;
}

}  // namespace qnf::window
