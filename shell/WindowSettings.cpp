#include "shell/WindowSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QtGlobal>

#include "protocol/Commands.h"
#include "transport/ComPort.h"

namespace window_settings {
namespace {

constexpr auto kAddressKey = "Window/Address";
constexpr auto kDongleKey = "Window/UsingDongle";
constexpr auto kImageKey = "Window/Image";
constexpr auto kDefaultAddressKey = "Controller/DefaultAddress";
constexpr auto kEntryGuardKey = "Controller/EntryGuard";

QString Latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The user's settings, with the two support values written out with their defaults, so that a
// support person finds the keys to change.
class Settings : public QSettings {
 public:
  Settings() {
    if (!contains(kDefaultAddressKey))
      setValue(kDefaultAddressKey, Latin1(kDefaultControllerAddress));
    if (!contains(kEntryGuardKey)) setValue(kEntryGuardKey, Latin1(qnf::kEntryGuard));
  }
};

}  // namespace

QString Address() {
  return Settings().value(kAddressKey).toString();
}

void SetAddress(const QString& address) {
  Settings().setValue(kAddressKey, address);
}

bool DongleTicked() {
  return Settings().value(kDongleKey, false).toBool();
}

void SetDongleTicked(bool ticked) {
  Settings().setValue(kDongleKey, ticked);
}

QString Image() {
  return Settings().value(kImageKey).toString();
}

void SetImage(const QString& path) {
  Settings().setValue(kImageKey, path);
}

QString DefaultAddress() {
  return Settings().value(kDefaultAddressKey, Latin1(kDefaultControllerAddress)).toString();
}

QString EntryGuard() {
  return Settings().value(kEntryGuardKey, Latin1(qnf::kEntryGuard)).toString();
}

QString TraceFolder() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
  const QString state = QStandardPaths::writableLocation(QStandardPaths::StateLocation);
#elif defined(Q_OS_WIN)
  const QString state = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
#else
  // The XDG state folder, which this Qt has no name for yet.
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty()) base = QDir::homePath() + "/.local/state";
  const QString state = base + '/' + QCoreApplication::applicationName();
#endif
  return state + "/traces";
}

}  // namespace window_settings
