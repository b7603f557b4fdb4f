/*
 * Works out what a screen reader is told: names derived from captions and the progress view, and
 * whether a status text is worth speaking. WorthAnnouncing parses both the new and the last
 * announced text back into numbers and compares those. Nothing is kept between calls, so the
 * caller must remember what was last announced.
 */
#include "window/Accessibility.h"

#include <charconv>
#include <optional>

#include "platform/Translation.h"
#include "update/ProgressEstimate.h"

namespace qnf::window {
namespace {

struct McuProgress {
  int Percent = 0;
  int Mcu = 0;
};

// "42% of MCU 1", as programming words its progress in the current language, read back along
// the same template, wherever its translation puts the numbers; nothing for any other text.
std::optional<McuProgress> ProgressOf(std::string_view text) {
  const std::string_view form = Tr(kMcuProgressText);
  McuProgress progress;
  bool percent = false, mcu = false;
  std::size_t at = 0;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '{' && i + 2 < form.size() && (form[i + 1] == '1' || form[i + 1] == '2') &&
        form[i + 2] == '}') {
      int& value = form[i + 1] == '1' ? progress.Percent : progress.Mcu;
      // Stops at the first character after the digits, where matching the template resumes; a
      // missing or overflowing number rejects the text.
      const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
      if (error != std::errc()) return std::nullopt;
      (form[i + 1] == '1' ? percent : mcu) = true;
      at = static_cast<std::size_t>(end - text.data());
      i += 2;
    } else if (at < text.size() && text[at] == form[i]) {
      ++at;
    } else {
      return std::nullopt;
    }
  }
  // Leftover text also rejects, so a longer message that merely begins like progress is not
  // mistaken for it.
  if (!percent || !mcu || at != text.size()) return std::nullopt;
  return progress;
}

}  // namespace

std::string CaptionName(std::string_view caption) {
  std::string name;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // "&&" is a plain ampersand; a single one marks the mnemonic.
    if (caption[i] == '&' && ++i == caption.size()) break;
    // After an ampersand, i is already on the character behind it: "A&&B" gives "A&B", "E&xit"
    // gives "Exit".
    name += caption[i];
  }
  for (const std::string_view colon : {":", "\uFF1A"}) {
    if (name.ends_with(colon)) name.resize(name.size() - colon.size());
  }
  while (name.ends_with(' ')) name.pop_back();
  return name;
}

std::string ProgressName(const ProgressView& view) {
  if (view.Mcus > 1 && view.Mcu >= 1) {
    return Tr("Firmware update, MCU {1} of {2}", view.Mcu, view.Mcus);
  }
  return std::string(Tr("Firmware update"));
}

bool WorthAnnouncing(std::string_view lastAnnounced, std::string_view text) {
  if (text.empty() || text == lastAnnounced) return false;
  const auto now = ProgressOf(text);
  const auto last = ProgressOf(lastAnnounced);
  if (!now || !last || now->Mcu != last->Mcu) return true;
  constexpr int kStep = 25;
  // Integer division gives the quarter: 24 to 25 is announced, 25 to 49 is not, and 100 is a step
  // of its own.
  return now->Percent / kStep != last->Percent / kStep;
}

}  // namespace qnf::window
