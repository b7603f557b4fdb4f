#include "window/Accessibility.h"

#include <charconv>
#include <optional>

namespace qnf::window {
namespace {

struct McuProgress {
  int Percent = 0;
  int Mcu = 0;
};

// "42% of MCU 1", as programming words its progress; nothing for any other text.
std::optional<McuProgress> ProgressOf(std::string_view text) {
  constexpr std::string_view kOfMcu = "% of MCU ";
  const auto at = text.find(kOfMcu);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  McuProgress progress;
  const auto number = [](std::string_view digits, int& value) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
  };
  if (!number(text.substr(0, at), progress.Percent) ||
      !number(text.substr(at + kOfMcu.size()), progress.Mcu)) {
    return std::nullopt;
  }
  return progress;
}

}  // namespace

std::string CaptionName(std::string_view caption) {
  std::string name;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // "&&" is a plain ampersand; a single one marks the mnemonic.
    if (caption[i] == '&' && ++i == caption.size()) break;
    name += caption[i];
  }
  for (const std::string_view colon : {":", "\uFF1A"}) {
    if (name.ends_with(colon)) name.resize(name.size() - colon.size());
  }
  while (name.ends_with(' ')) name.pop_back();
  return name;
}

std::string ProgressName(const ProgressView& view) {
  std::string name = "Firmware update";
  if (view.Mcus > 1 && view.Mcu >= 1) {
    name += ", MCU " + std::to_string(view.Mcu) + " of " + std::to_string(view.Mcus);
  }
  return name;
}

bool WorthAnnouncing(std::string_view lastAnnounced, std::string_view text) {
  if (text.empty() || text == lastAnnounced) return false;
  const auto now = ProgressOf(text);
  const auto last = ProgressOf(lastAnnounced);
  if (!now || !last || now->Mcu != last->Mcu) return true;
  constexpr int kStep = 25;
  return now->Percent / kStep != last->Percent / kStep;
}

}  // namespace qnf::window
