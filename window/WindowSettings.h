#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Translation.h"

// What a window keeps between runs: what the user last typed and ticked, and two values a
// support person may need to change without a new build. The keys, their defaults and how a
// stored value is read are the same for every window; where they are stored is each toolkit's
// (QSettings on Linux, the registry on Windows).
namespace qnf::window {

// A place for settings: values are UTF-8 text under keys such as "Window/Address".
class TSettingsStore {
 public:
  virtual ~TSettingsStore() = default;
  virtual std::optional<std::string> Read(std::string_view key) = 0;
  virtual void Write(std::string_view key, std::string_view value) = 0;
};

inline constexpr std::string_view kAddressKey = "Window/Address";
inline constexpr std::string_view kDongleKey = "Window/UsingDongle";
inline constexpr std::string_view kImageKey = "Window/Image";
inline constexpr std::string_view kLanguageKey = "Window/Language";
inline constexpr std::string_view kDefaultAddressKey = "Controller/DefaultAddress";
inline constexpr std::string_view kEntryGuardKey = "Controller/EntryGuard";
inline constexpr std::string_view kConfirmSecondsKey = "Controller/ConfirmSeconds";
// The longest watching of a power cycle the setting takes: an hour.
inline constexpr int kMaxConfirmSeconds = 3600;

class TWindowSettings {
 public:
  // Writes the two support values out with today's defaults where they are missing, so that a
  // support person finds the keys to change.
  explicit TWindowSettings(TSettingsStore& store);

  // The address box, the dongle box and the image, as the user left them.
  std::string Address();  // empty when never saved
  void SetAddress(std::string_view address);
  bool DongleTicked();
  void SetDongleTicked(bool ticked);
  std::string Image();
  void SetImage(std::string_view path);
  // The language the person picked in the window, kept by its code ("de"); the system's while
  // none was picked or the stored code names no language of ours.
  Language WindowLanguage();
  void SetWindowLanguage(Language language);

  // What the address box starts with: the remembered address, else the default address.
  std::string InitialAddress();
  // The address the box starts with before the user typed one; today's default when unset.
  std::string DefaultAddress();
  // The guard behind ":Q" and the MCU digit that the boot loaders expect; today's when unset.
  // Not checked here: the update refuses a malformed one before anything is sent.
  std::string EntryGuard();
  // How long the window watches the controller's power cycle after an update: a whole number of
  // seconds up to an hour, 0 for not at all; two minutes when unset or not such a number.
  std::chrono::milliseconds ConfirmWait();

 private:
  TSettingsStore& Store;
};

// Where the traces of the window's last commands are kept: in the user's state folder.
std::filesystem::path TraceFolder();

// A stored tick: "true" or "1" (any case) is ticked, anything else is not.
bool TickFromText(std::string_view text);

}  // namespace qnf::window
