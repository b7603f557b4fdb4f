/*
 * Turns the text kept in a settings store into the values a window works with, and back. Nothing
 * is cached: every getter reads the store again, so a changed value counts from the next call. A
 * missing value reads as empty, unticked or a default, and getters never write that fallback back.
 */
#include "window/WindowSettings.h"

#include <algorithm>
#include <cctype>

#include "platform/StateFolder.h"
#include "protocol/Commands.h"
#include "transport/ComPort.h"

namespace qnf::window {

TWindowSettings::TWindowSettings(TSettingsStore& store) : Store(store) {
  // Only an absent key is filled in, so a value changed by hand, even to empty text, survives the
  // next start.
  if (!Store.Read(kDefaultAddressKey)) Store.Write(kDefaultAddressKey, kDefaultControllerAddress);
  if (!Store.Read(kEntryGuardKey)) Store.Write(kEntryGuardKey, kEntryGuard);
}

std::string TWindowSettings::Address() {
  return Store.Read(kAddressKey).value_or(std::string());
}

void TWindowSettings::SetAddress(std::string_view address) {
  Store.Write(kAddressKey, address);
}

bool TWindowSettings::DongleTicked() {
  return TickFromText(Store.Read(kDongleKey).value_or(std::string()));
}

void TWindowSettings::SetDongleTicked(bool ticked) {
  Store.Write(kDongleKey, ticked ? "true" : "false");
}

std::string TWindowSettings::Image() {
  return Store.Read(kImageKey).value_or(std::string());
}

void TWindowSettings::SetImage(std::string_view path) {
  Store.Write(kImageKey, path);
}

Language TWindowSettings::WindowLanguage() {
  const std::optional<std::string> code = Store.Read(kLanguageKey);
  const std::optional<Language> picked = code ? LanguageOfCode(*code) : std::nullopt;
  return picked.value_or(SystemLanguage());
}

void TWindowSettings::SetWindowLanguage(Language language) {
  Store.Write(kLanguageKey, Info(language).Code);
}

std::string TWindowSettings::InitialAddress() {
  std::string address = Address();
  // A saved but empty address counts as none, so clearing the box brings the default back.
  return address.empty() ? DefaultAddress() : address;
}

std::string TWindowSettings::DefaultAddress() {
  return Store.Read(kDefaultAddressKey).value_or(std::string(kDefaultControllerAddress));
}

std::string TWindowSettings::EntryGuard() {
  return Store.Read(kEntryGuardKey).value_or(std::string(kEntryGuard));
}

std::chrono::milliseconds TWindowSettings::ConfirmWait() {
  const std::optional<std::string> text = Store.Read(kConfirmSecondsKey);
  // At most four digits, so std::stoi can neither throw nor overflow; "-5", "1.5" and "90 " all
  // give the default.
  if (!text || text->empty() || text->size() > 4 ||
      !std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); })) {
    return kConfirmWait;
  }
  const int seconds = std::stoi(*text);
  // "0090" gives 90 seconds and "3600" the full hour, while "3601" gives the default rather than
  // being cut to the limit.
  return seconds <= kMaxConfirmSeconds ? std::chrono::seconds(seconds) : kConfirmWait;
}

bool TickFromText(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The whole text must match: "TRUE" is ticked, " true" and "yes" are not.
  return lower == "true" || lower == "1";
}

std::filesystem::path TraceFolder() {
  return StateFolder() / "traces";
}

}  // namespace qnf::window
