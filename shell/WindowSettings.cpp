#include "shell/WindowSettings.h"

#include <QSettings>

namespace {

QString Key(std::string_view key) {
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// Opens the settings afresh for every value, as QSettings is meant to be used, so that values
// written by another instance are seen.
class TQtSettingsStore : public qnf::window::TSettingsStore {
 public:
  std::optional<std::string> Read(std::string_view key) override {
    const QVariant value = QSettings().value(Key(key));
    if (!value.isValid()) return std::nullopt;
    return value.toString().toUtf8().toStdString();
  }
  void Write(std::string_view key, std::string_view value) override {
    QSettings().setValue(Key(key),
                         QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
  }
};

}  // namespace

qnf::window::TSettingsStore& QtSettingsStore() {
  static TQtSettingsStore store;
  return store;
}
