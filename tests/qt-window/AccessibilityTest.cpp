// What a person who cannot see the screen, or cannot use a mouse, gets from the window: the
// names and roles assistive technology reads, the status rows' announcements, the keys of the
// window and of its boxes, and the status line in a high-contrast palette.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "qt-window/support/AccessibilityEvents.h"
#include "qt-window/support/MessageBoxCatcher.h"
#include "shell/uMainForm.h"
#include "window/HighContrast.h"

namespace {

using qnf::StatusColor;
using qnf::window::Rgb;

// The window with the toolkit's own part of its boxes and rows in reach.
class A11yWindow : public TfUpdate {
 public:
  using TfUpdate::Announce;
  using TfUpdate::ApplyConfirmation;
  using TfUpdate::AskYesNo;
  using TfUpdate::ShowBox;
};

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Window = std::make_unique<A11yWindow>();
    Window->show();
    QApplication::setActiveWindow(Window.get());
  }

  static QAccessibleInterface* Face(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
  }

  std::unique_ptr<A11yWindow> Window;
};

TEST_F(AccessibilityTest, EveryControlHasItsNameAndRole) {
  A11yWindow& w = *Window;
  struct Case {
    QWidget* widget;
    QAccessible::Role role;
    const char* name;
  };
  const Case cases[] = {
      {w.ePGMFileName, QAccessible::EditableText, "Firmware File"},
      {w.btSelectPGMFile, QAccessible::Button, "Browse"},
      {w.eIPAddress, QAccessible::EditableText, "IP Address"},
      {w.cbUsingVeldrisWiFiDongle, QAccessible::CheckBox, "Using Veldris Wi-Fi Dongle"},
      {w.btPGMLoad, QAccessible::Button, "Update"},
      {w.btVersion, QAccessible::Button, "MC Version"},
      {w.lbPrompt, QAccessible::StatusBar, "Status"},
      {w.lbConfirmation, QAccessible::StatusBar, "Power cycle"},
      {w.pbProgress, QAccessible::ProgressBar, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QAccessibleInterface* face = Face(c.widget);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), c.role);
    EXPECT_EQ(face->text(QAccessible::Name), c.name);
  }
  // The language list: Qt on Linux names a list by its entry, so a reader learns what the list
  // is for from its description.
  EXPECT_EQ(Face(w.cbLanguage)->role(), QAccessible::ComboBox);
  EXPECT_EQ(Face(w.cbLanguage)->text(QAccessible::Name), "English");
  EXPECT_EQ(Face(w.cbLanguage)->text(QAccessible::Description), "Language");
  EXPECT_EQ(w.cbLanguage->accessibleName(), "Language");
  // The captions read as before, with their mnemonics' underline, and name the boxes.
  EXPECT_EQ(w.Label1->buddy(), w.ePGMFileName);
  EXPECT_EQ(w.Label3->buddy(), w.eIPAddress);
  EXPECT_EQ(Face(w.Label1)->text(QAccessible::Name), "Firmware File:");
  EXPECT_EQ(Face(w.Label3)->text(QAccessible::Name), "IP Address:");
}

TEST_F(AccessibilityTest, TheStatusRowsAndTheBarReadAsTheyShow) {
  A11yWindow& w = *Window;
  w.ShowStatus("Update Complete. Turn off power.");
  w.ApplyConfirmation("Waiting for the controller to come back ...");
  for (QLabel* row : {static_cast<QLabel*>(w.lbPrompt), static_cast<QLabel*>(w.lbConfirmation)}) {
    SCOPED_TRACE(row->objectName().toStdString());
    QAccessibleInterface* face = Face(row);
    EXPECT_EQ(face->text(QAccessible::Description), row->text());
    EXPECT_EQ(face->text(QAccessible::Value), row->text());
    QAccessibleTextInterface* text = face->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), row->text().size());
    EXPECT_EQ(text->text(0, text->characterCount()), row->text());
    EXPECT_EQ(text->text(7, 15), row->text().mid(7, 8));
  }

  // Three blocks of four on the second of two MCUs: three quarters of the whole update.
  w.ShowProgrammedMcu(2, 2);
  w.ShowProgress(0, 4);
  w.ShowProgress(3, 4);
  QAccessibleInterface* bar = Face(w.pbProgress);
  EXPECT_EQ(bar->text(QAccessible::Name), "Firmware update, MCU 2 of 2");
  EXPECT_EQ(bar->text(QAccessible::Description), w.pbProgress->format());
  EXPECT_TRUE(w.pbProgress->format().startsWith("75%")) << w.pbProgress->format().toStdString();
  QAccessibleValueInterface* value = bar->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->currentValue().toInt(), 75);
  EXPECT_EQ(value->minimumValue().toInt(), 0);
  EXPECT_EQ(value->maximumValue().toInt(), 100);
}

// Announced: each new text of the status line, and the row's news, on the row that shows it,
// once, with the focus left where the person had it. Every change, announced or not, tells a
// reader that the row's description changed.
TEST_F(AccessibilityTest, ANewStatusIsAnnouncedOnceOnItsRow) {
  A11yWindow& w = *Window;
  w.eIPAddress->setFocus();
  AccessibilityEvents events;
  w.ShowStatus("Trying to connect to a motor controller ...");
  w.ShowStatus("Update Complete. Turn off power.");
  w.ShowStatus("Update Complete. Turn off power.");
  w.ApplyConfirmation("Waiting for the controller to come back ...");
  w.Announce("Waiting for the controller to come back ...");
  w.ApplyConfirmation("Waiting for the controller to come back ... 0:58 left");

  ASSERT_TRUE(AccessibilityEvents::BridgeLoaded());
  const auto announced = events.Of(QAccessible::TextUpdated);
  ASSERT_EQ(announced.size(), 3u);
  EXPECT_EQ(announced[0].Object, w.lbPrompt);
  EXPECT_EQ(announced[0].Removed, "");
  EXPECT_EQ(announced[0].Inserted, "Trying to connect to a motor controller ...");
  EXPECT_EQ(announced[1].Object, w.lbPrompt);
  EXPECT_EQ(announced[1].Removed, "Trying to connect to a motor controller ...");
  EXPECT_EQ(announced[1].Inserted, "Update Complete. Turn off power.");
  EXPECT_EQ(announced[2].Object, w.lbConfirmation);
  EXPECT_EQ(announced[2].Inserted, "Waiting for the controller to come back ...");

  int promptChanges = 0, rowChanges = 0;
  for (const auto& seen : events.Of(QAccessible::DescriptionChanged)) {
    promptChanges += seen.Object == w.lbPrompt;
    rowChanges += seen.Object == w.lbConfirmation;
  }
  EXPECT_EQ(promptChanges, 3);
  EXPECT_EQ(rowChanges, 2);
  EXPECT_TRUE(events.Of(QAccessible::Focus).empty());
  EXPECT_EQ(w.focusWidget(), w.eIPAddress);
}

TEST_F(AccessibilityTest, AltFAndAltIGoToTheirBoxes) {
  A11yWindow& w = *Window;
  w.btVersion->setFocus();
  QTest::keyClick(&w, Qt::Key_I, Qt::AltModifier);
  EXPECT_EQ(w.focusWidget(), w.eIPAddress);
  QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
  EXPECT_EQ(w.focusWidget(), w.ePGMFileName);
}

// The focus shows wherever Tab takes it: each control looks different with it than without it.
TEST_F(AccessibilityTest, TheFocusShowsOnEveryControl) {
  A11yWindow& w = *Window;
  w.ePGMFileName->setText("fw.QNF");
  const QList<QWidget*> order{w.ePGMFileName, w.btSelectPGMFile,          w.eIPAddress, w.btPGMLoad,
                              w.btVersion,    w.cbUsingVeldrisWiFiDongle, w.cbLanguage};
  w.cbLanguage->setFocus();
  for (QWidget* control : order) {
    SCOPED_TRACE(control->objectName().toStdString());
    const QImage without = control->grab().toImage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), control);
    EXPECT_NE(control->grab().toImage(), without);
  }
}

// Enter presses the focused button as Space does; in a box it stays the box's. No button is the
// window's default: Enter in the file box starts nothing.
TEST_F(AccessibilityTest, EnterPressesTheFocusedButtonOnly) {
  A11yWindow& w = *Window;
  int opened = 0;
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    if (!w.PGMOpenDialog->isVisible()) return;
    ++opened;
    w.PGMOpenDialog->reject();
  });
  cancel.start(5);
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int presses;
  };
  const Case cases[] = {{Qt::Key_Return, Qt::NoModifier, 1},
                        {Qt::Key_Enter, Qt::KeypadModifier, 1},
                        {Qt::Key_Space, Qt::NoModifier, 1},
                        {Qt::Key_Return, Qt::ShiftModifier, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
    opened = 0;
    w.btSelectPGMFile->setFocus();
    QTest::keyClick(w.btSelectPGMFile, c.key, c.modifiers);
    EXPECT_EQ(opened, c.presses);
  }

  MessageBoxCatcher boxes;
  w.ePGMFileName->setFocus();
  QTest::keyClicks(w.ePGMFileName, "/no/such/image.QNF");
  ASSERT_TRUE(w.btPGMLoad->isEnabled());
  QTest::keyClick(w.ePGMFileName, Qt::Key_Return);
  QTest::qWait(50);
  EXPECT_FALSE(w.Busy());
  EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join('|').toStdString();
}

TEST_F(AccessibilityTest, EnterTakesTheDefaultAndEscapeClosesEveryBox) {
  A11yWindow& w = *Window;
  using Button = QMessageBox::StandardButton;
  struct Case {
    const char* box;
    std::function<void()> show;
    Qt::Key key;
    Button pressed;
  };
  const auto error = [&] { w.ShowBox(qnf::window::BoxIcon::Error, "Error", "Failed.", ""); };
  const auto details = [&] {
    w.ShowBox(qnf::window::BoxIcon::Error, "Error", "Failed.", "MCU 1, block 3: no reply.");
  };
  const auto warning = [&] { w.ShowBox(qnf::window::BoxIcon::Warning, "Warning", "Not now.", ""); };
  const auto question = [&] { w.AskYesNo("Update", "Update it again?"); };
  const Case cases[] = {
      {"error", error, Qt::Key_Return, QMessageBox::Ok},
      {"error", error, Qt::Key_Escape, QMessageBox::Ok},
      {"details", details, Qt::Key_Enter, QMessageBox::Ok},
      {"details", details, Qt::Key_Escape, QMessageBox::Ok},
      {"warning", warning, Qt::Key_Return, QMessageBox::Ok},
      {"warning", warning, Qt::Key_Escape, QMessageBox::Ok},
      {"question", question, Qt::Key_Return, QMessageBox::No},
      {"question", question, Qt::Key_Escape, QMessageBox::No},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.box) + " " + QKeySequence(c.key).toString().toStdString());
    MessageBoxCatcher boxes;
    Button pressed = QMessageBox::NoButton;
    bool closed = false;
    boxes.whileOpen = [&](const CapturedBox& captured) {
      QMessageBox* box = captured.box;
      QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
      QTest::keyClick(focus, c.key);
      closed = !box->isVisible();
      pressed = box->standardButton(box->clickedButton());
    };
    c.show();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(closed);
    EXPECT_EQ(pressed, c.pressed);
  }
}

TEST(HighContrastRule, OnlyAPureWindowWithTextFarApartIsHighContrast) {
  struct Case {
    const char* palette;
    Rgb window;
    Rgb text;
    bool high;
  };
  const Case cases[] = {
      {"black on white", {255, 255, 255}, {0, 0, 0}, true},
      {"white on black", {0, 0, 0}, {255, 255, 255}, true},
      {"yellow on black", {0, 0, 0}, {255, 255, 0}, true},
      {"green on black", {0, 0, 0}, {0, 255, 0}, true},
      {"light grey desktop", {239, 239, 239}, {0, 0, 0}, false},
      {"dark desktop", {53, 53, 53}, {255, 255, 255}, false},
      {"grey on white", {255, 255, 255}, {118, 118, 118}, false},
      {"blue on black", {0, 0, 0}, {0, 0, 255}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qnf::window::IsHighContrast(c.window, c.text), c.high) << c.palette;
  }
  EXPECT_NEAR(qnf::window::ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
  EXPECT_NEAR(qnf::window::ContrastRatio({255, 255, 255}, {118, 118, 118}), 4.54, 0.01);
}

// The application's palette as a test leaves it.
class PaletteGuard {
 public:
  PaletteGuard() : Saved(QApplication::palette()) {}
  ~PaletteGuard() { QApplication::setPalette(Saved); }

 private:
  QPalette Saved;
};

QPalette HighContrastPalette() {
  QPalette palette(Qt::white, Qt::black);
  palette.setColor(QPalette::WindowText, Qt::white);
  palette.setColor(QPalette::Text, Qt::white);
  palette.setColor(QPalette::ButtonText, Qt::white);
  palette.setColor(QPalette::Button, Qt::black);
  return palette;
}

// In high contrast the theme's colours win over lime and red, also when the person switches while
// a colour shows; outside it the design's colours stay.
TEST_F(AccessibilityTest, AHighContrastPaletteTakesTheStatusLineOffLimeAndRed) {
  A11yWindow& w = *Window;
  const PaletteGuard restored;
  const QPalette normal = QApplication::palette();
  ASSERT_FALSE(TfUpdate::HighContrast()) << "the tests' own palette";
  w.SetStatusColor(StatusColor::Lime);
  EXPECT_EQ(w.StatusColor(), clLime);

  QApplication::setPalette(HighContrastPalette());
  QCoreApplication::processEvents();
  ASSERT_TRUE(TfUpdate::HighContrast());
  EXPECT_EQ(w.StatusColor(), QColor(Qt::black)) << "switched while lime showed";
  w.SetStatusColor(StatusColor::Red);
  EXPECT_EQ(w.StatusColor(), QColor(Qt::black));
  EXPECT_EQ(w.lbPrompt->palette().color(QPalette::WindowText), QColor(Qt::white));
  // The boxes' left edges show on the black window, at the contrast a control's edge needs (3:1):
  // the style draws them a shade darker than the window, which on black would be no edge at all.
  for (QWidget* box : std::initializer_list<QWidget*>{w.ePGMFileName, w.eIPAddress,
                                                      w.cbUsingVeldrisWiFiDongle, w.pbProgress}) {
    SCOPED_TRACE(box->objectName().toStdString());
    box->show();
    const QImage painted = box->grab().toImage();
    int edge = 0;
    for (int x = 0; x < 2; ++x) {
      for (int y = 0; y < painted.height(); ++y) {
        const QColor pixel = painted.pixelColor(x, y);
        edge +=
            qnf::window::ContrastRatio({pixel.red(), pixel.green(), pixel.blue()}, {0, 0, 0}) >= 3;
      }
    }
    EXPECT_GT(edge, 0);
  }

  QApplication::setPalette(normal);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.StatusColor(), clRed) << "back to the design's colour";
  w.SetStatusColor(StatusColor::BtnFace);
  EXPECT_EQ(w.StatusColor(), clBtnFace());
}

}  // namespace
