#pragma once

#include <QTranslator>
#include <memory>

#include "platform/Translation.h"

// Qt's own words in the window (the boxes' buttons, "Show Details...", the file dialog) and the
// numbers and dates Qt writes, in the language the window speaks. Qt's catalogs are the system's
// (Debian's qt6-translations-l10n); where one is missing Qt's words stay English.
class TQtLanguage {
 public:
  TQtLanguage() = default;
  TQtLanguage(const TQtLanguage&) = delete;
  TQtLanguage& operator=(const TQtLanguage&) = delete;
  // The catalog leaves the application with the window.
  ~TQtLanguage() = default;

  void Use(qnf::Language language);

 private:
  std::unique_ptr<QTranslator> QtTexts;
};
