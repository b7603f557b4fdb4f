// The language the window speaks: the one picked in its list, else the system's as gettext reads
// the environment; picked, it applies at once, to Qt's own words too, and is kept.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <functional>
#include <memory>

#include "qt-window/support/MessageBoxCatcher.h"
#include "shell/uMainForm.h"

namespace {

using qnf::Language;

// The language variables as a test sets them; unset where empty. The defaults are the test
// main's: English.
struct Variables {
  const char* Language = "";
  const char* LcAll = "";
  const char* LcMessages = "";
  const char* Lang = "C.UTF-8";
};

void Set(const Variables& variables) {
  const std::pair<const char*, const char*> each[] = {{"LANGUAGE", variables.Language},
                                                      {"LC_ALL", variables.LcAll},
                                                      {"LC_MESSAGES", variables.LcMessages},
                                                      {"LANG", variables.Lang}};
  for (const auto& [name, value] : each) {
    if (*value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
}

// The window's boxes, opened as the engine opens them.
class LanguageWindow : public TfUpdate {
 public:
  using TfUpdate::AskYesNo;
  using TfUpdate::ShowBox;
};

class WindowLanguageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Window.reset();
    QSettings().remove("Window/Language");
    Set({});
    qnf::UseLanguage(Language::English);
  }

  void Open() {
    Window = std::make_unique<LanguageWindow>();
    Window->show();
    QApplication::setActiveWindow(Window.get());
  }

  std::unique_ptr<LanguageWindow> Window;
};

TEST_F(WindowLanguageTest, TheWindowStartsInThePickedLanguageElseInTheSystems) {
  struct Case {
    const char* name;
    Variables variables;
    const char* stored;  // the language picked in an earlier run; none when null
    const char* update;  // the Update button's caption
    const char* listed;
    const char* decimal;  // as Qt writes a number
  };
  // clang-format off
  const Case cases[] = {
      {"no language",          {},                                           nullptr, "&Update",         "English",  "."},
      {"LANG",                 {.Lang = "de_DE.UTF-8"},                      nullptr, "&Aktualisieren",  "Deutsch",  ","},
      {"LANGUAGE's list",      {.Language = "tlh:fr:de", .Lang = "es_ES.UTF-8"}, nullptr, "&Mettre \u00E0 jour", "Fran\u00E7ais", ","},
      {"LC_ALL over LANG",     {.LcAll = "zh_CN.UTF-8", .Lang = "de_DE.UTF-8"}, nullptr, "\u66F4\u65B0(&U)", "\u7B80\u4F53\u4E2D\u6587", "."},
      {"LC_MESSAGES",          {.LcMessages = "es_ES.UTF-8", .Lang = "de_DE.UTF-8"}, nullptr, "Ac&tualizar", "Espa\u00F1ol", ","},
      {"the pick over LANG",   {.Lang = "de_DE.UTF-8"},                      "fr",    "&Mettre \u00E0 jour", "Fran\u00E7ais", ","},
      {"English picked",       {.LcAll = "de_DE.UTF-8"},                     "en",    "&Update",         "English",  "."},
      {"no language of ours",  {.Lang = "es_ES.UTF-8"},                      "tlh",   "Ac&tualizar",     "Espa\u00F1ol", ","},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.variables);
    if (c.stored) {
      QSettings().setValue("Window/Language", c.stored);
    } else {
      QSettings().remove("Window/Language");
    }
    Open();
    EXPECT_EQ(Window->btPGMLoad->text(), QString::fromUtf8(c.update));
    EXPECT_EQ(Window->cbLanguage->currentText(), QString::fromUtf8(c.listed));
    EXPECT_EQ(QLocale().decimalPoint(), c.decimal);
  }
}

TEST_F(WindowLanguageTest, APickInTheListSpeaksAtOnceAndIsKept) {
  Open();
  LanguageWindow& w = *Window;
  w.SetStatusText("Wait...");
  // Read from the window open at the time: the test opens a second one.
  struct Shown {
    std::function<QString()> text;
    const char* english;
    const char* german;
  };
  // clang-format off
  const Shown shown[] = {
      {[&] { return Window->Label1->text(); },                       "&Firmware File:",             "&Firmware-Datei:"},
      {[&] { return Window->Label3->text(); },                       "&IP Address:",                "&IP-Adresse:"},
      {[&] { return Window->btSelectPGMFile->text(); },              "&Browse",                     "&Durchsuchen"},
      {[&] { return Window->btPGMLoad->text(); },                    "&Update",                     "&Aktualisieren"},
      {[&] { return Window->btVersion->text(); },                    "MC &Version",                 "Steuerungs&version"},
      {[&] { return Window->cbUsingVeldrisWiFiDongle->text(); },     "Using Veldris Wi-Fi Dongle",  "\u00DCber Veldris-WLAN-Dongle"},
      {[&] { return Window->ePGMFileName->accessibleName(); },       "Firmware File",               "Firmware-Datei"},
      {[&] { return Window->eIPAddress->accessibleName(); },         "IP Address",                  "IP-Adresse"},
      {[&] { return Window->cbLanguage->accessibleName(); },         "Language",                    "Sprache"},
      {[&] { return Window->cbLanguage->accessibleDescription(); },  "Language",                    "Sprache"},
      {[&] { return Window->Label2->text(); },                       "Quenlor - WiFi",              "Quenlor - WiFi"},
  };
  // clang-format on
  const auto expectAll = [&](const char* Shown::*in) {
    for (const Shown& s : shown) EXPECT_EQ(s.text(), QString::fromUtf8(s.*in));
  };

  // By the keyboard, as a person without a mouse picks.
  w.cbLanguage->setFocus();
  QTest::keyClick(w.cbLanguage, Qt::Key_Down);
  EXPECT_EQ(w.cbLanguage->currentText(), "Deutsch");
  expectAll(&Shown::german);
  EXPECT_EQ(w.StatusText(), "Wait...") << "a shown status stays until the next command";
  EXPECT_EQ(QSettings().value("Window/Language").toString(), "de");
  EXPECT_EQ(QLocale().decimalPoint(), ",");

  // Qt's own words in the file dialog and the boxes speak it too.
  EXPECT_EQ(w.PGMOpenDialog->windowTitle(), "\u00D6ffnen");
  MessageBoxCatcher boxes;
  QStringList buttons;
  boxes.whileOpen = [&](const CapturedBox& caught) {
    for (const QAbstractButton* button : caught.box->buttons()) buttons << button->text();
  };
  w.AskYesNo("?", "?");
  EXPECT_TRUE(buttons.contains("&Ja")) << buttons.join('|').toStdString();
  EXPECT_TRUE(buttons.contains("&Nein"));
  buttons.clear();
  w.ShowBox(qnf::window::BoxIcon::Error, "Fehler", "Text", "Details");
  EXPECT_TRUE(buttons.contains("Details einblenden...")) << buttons.join('|').toStdString();

  // The next start speaks it.
  Window.reset();
  Open();
  expectAll(&Shown::german);

  // Back to English: the texts as they always were.
  Window->cbLanguage->setFocus();
  QTest::keyClick(Window->cbLanguage, Qt::Key_Home);
  expectAll(&Shown::english);
  EXPECT_EQ(QSettings().value("Window/Language").toString(), "en");
}

// Alt and a letter reach each caption's box and each button in every language: one key each,
// one that a keyboard has.
TEST_F(WindowLanguageTest, EveryLanguageHasItsOwnAccessKeys) {
  Open();
  LanguageWindow& w = *Window;
  w.ePGMFileName->setText("fw.QNF");
  for (std::size_t i = 0; i < qnf::kLanguages.size(); ++i) {
    w.cbLanguage->setCurrentIndex(static_cast<int>(i));
    SCOPED_TRACE(qnf::kLanguages[i].Code);
    ASSERT_EQ(qnf::CurrentLanguage(), qnf::kLanguages[i].Id);
    QSet<QKeySequence> keys;
    const QString texts[] = {w.Label1->text(), w.Label3->text(), w.btSelectPGMFile->text(),
                             w.btPGMLoad->text(), w.btVersion->text()};
    for (const QString& text : texts) {
      const QKeySequence key = QKeySequence::mnemonic(text);
      const int letter = key.isEmpty() ? 0 : key[0].key();
      ASSERT_TRUE(letter >= Qt::Key_A && letter <= Qt::Key_Z) << text.toStdString();
      EXPECT_FALSE(keys.contains(key)) << text.toStdString() << " shares its key";
      keys.insert(key);
    }
    // The captions' keys take the focus to their boxes.
    w.btVersion->setFocus();
    QTest::keySequence(&w, QKeySequence::mnemonic(w.Label1->text()));
    EXPECT_EQ(w.focusWidget(), w.ePGMFileName);
    QTest::keySequence(&w, QKeySequence::mnemonic(w.Label3->text()));
    EXPECT_EQ(w.focusWidget(), w.eIPAddress);
  }
}

}  // namespace
