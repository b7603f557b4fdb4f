#include "shell/QtLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>

namespace {

QString Code(qnf::Language language) {
  const std::string_view code = qnf::Info(language).Code;
  return QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
}

// The person's own formats where they speak the language (de_AT keeps Austria's), else the
// language's usual ones.
QLocale LocaleOf(qnf::Language language) {
  const QLocale ofLanguage(Code(language));
  const QLocale system = QLocale::system();
  const bool same = system.language() == ofLanguage.language() &&
                    (language != qnf::Language::ChineseSimplified ||
                     system.script() == QLocale::SimplifiedHanScript);
  return same ? system : ofLanguage;
}

}  // namespace

void TQtLanguage::Use(qnf::Language language) {
  // Removed from the application as it goes.
  QtTexts.reset();
  if (language != qnf::Language::English) {
    auto texts = std::make_unique<QTranslator>();
    if (texts->load("qtbase_" + Code(language),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(texts.get())) {
      QtTexts = std::move(texts);
    }
  }
  QLocale::setDefault(LocaleOf(language));
}
