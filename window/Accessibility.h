#pragma once

#include <string>
#include <string_view>

#include "window/WindowFrontEnd.h"

// What assistive technology is told of the controls that carry no caption of their own, and which
// status texts a screen reader announces unasked: the same in both windows.
namespace qnf::window {

// The names of the painted or captionless controls, given through Tr.
inline constexpr std::string_view kStatusName = N_("Status");
inline constexpr std::string_view kConfirmationName = N_("Power cycle");

// The name a screen reader gives an edit box: the caption in front of it, without its colon or the
// mnemonic's ampersand.
std::string CaptionName(std::string_view caption);

// The progress bar's name, after what it measures: "Firmware update, MCU 1 of 2", or without the
// MCU while it is not known or there is only one.
std::string ProgressName(const ProgressView& view);

// Whether a new status text is announced after `lastAnnounced`: every text that is new, but of
// the programming's "42% of MCU 1", which changes with each block, only the first of each MCU and
// each further quarter of it, so that a reader is not flooded and never falls behind the work.
// Both texts are in the current language, as the engine shows them.
bool WorthAnnouncing(std::string_view lastAnnounced, std::string_view text);

}  // namespace qnf::window
