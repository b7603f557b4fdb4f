// Every text the window can show fits where it is shown, in every language, at the design's 96 DPI
// and, under QT_SCALE_FACTOR=1.5 and 2 (the tests "qt_window_texts_fit_144dpi" and "..._192dpi"),
// at 144 and at 200 %: measured with each control's own font against its own rectangle, as it
// paints, rather than by eye, and drawn with a glyph for every character.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <QTextLayout>
#include <memory>
#include <vector>

#include "qt-window/support/MessageBoxCatcher.h"
#include "shell/uMainForm.h"
#include "window/ShownTexts.h"

namespace {

using namespace qnf::window;

// The window's boxes, opened as the engine opens them.
class BoxWindow : public TfUpdate {
 public:
  using TfUpdate::ShowBox;
};

QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// The characters of `text` that the font and its fallbacks have no glyph for, drawn as boxes.
int MissingGlyphs(const QFont& font, QString text) {
  text.remove('&').replace('\n', ' ');
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int missing = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (const quint32 glyph : run.glyphIndexes()) missing += glyph == 0;
  }
  return missing;
}

// `needed` inside `room`, told in pixels when not.
void ExpectInside(const QRect& needed, const QRect& room, const QString& text) {
  EXPECT_TRUE(room.contains(needed))
      << text.toStdString() << ": needs " << needed.width() << " x " << needed.height() << ", has "
      << room.width() << " x " << room.height();
}

// Where a label paints its text, in its own pixels.
QRect TextOf(const QLabel* label) {
  const int wrap = label->wordWrap() ? Qt::TextWordWrap : 0;
  return label->fontMetrics().boundingRect(
      label->contentsRect(), static_cast<int>(label->alignment()) | Qt::TextShowMnemonic | wrap,
      label->text());
}

// The text of a button or a check box, centred where the style draws it.
QRect TextOf(const QAbstractButton* button, QStyle::SubElement contents) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const QRect room = button->style()->subElementRect(contents, &option, button);
  QRect needed(QPoint(), button->fontMetrics().size(Qt::TextShowMnemonic, button->text()));
  needed.moveCenter(room.center());
  if (contents == QStyle::SE_CheckBoxContents) needed.moveLeft(room.left());
  return needed;
}

QRect RoomOf(const QAbstractButton* button, QStyle::SubElement contents) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  return button->style()->subElementRect(contents, &option, button);
}

// Each language as the person picks it: the list holds them in their order.
void Pick(TfUpdate& window, const qnf::LanguageInfo& language) {
  window.cbLanguage->setCurrentIndex(static_cast<int>(&language - qnf::kLanguages.data()));
  ASSERT_EQ(qnf::CurrentLanguage(), language.Id);
}

class TextsFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Window = std::make_unique<BoxWindow>();
    Window->show();
  }
  void TearDown() override {
    Pick(*Window, qnf::kLanguages.front());
    Window.reset();
    QSettings().remove("Window/Language");
  }
  std::unique_ptr<BoxWindow> Window;
};

TEST_F(TextsFitTest, EveryCaptionButtonAndListEntryShowsWholeInEveryLanguage) {
  TfUpdate& w = *Window;
  for (const qnf::LanguageInfo& language : qnf::kLanguages) {
    Pick(w, language);
    SCOPED_TRACE(language.Code);
    // Where each control paints: a label its text (a title's box is wider than its text, and the
    // language list may sit beside the text within it), the others their whole box.
    std::vector<std::pair<QRect, const QWidget*>> painted;
    for (const QLabel* label : {w.Label2, w.Label4, w.Label1, w.Label3}) {
      ExpectInside(TextOf(label), label->contentsRect(), label->text());
      EXPECT_EQ(MissingGlyphs(label->font(), label->text()), 0) << label->text().toStdString();
      painted.emplace_back(TextOf(label).translated(label->pos()), label);
    }
    for (const QPushButton* button : {w.btSelectPGMFile, w.btPGMLoad, w.btVersion}) {
      ExpectInside(TextOf(button, QStyle::SE_PushButtonContents),
                   RoomOf(button, QStyle::SE_PushButtonContents), button->text());
      EXPECT_EQ(MissingGlyphs(button->font(), button->text()), 0) << button->text().toStdString();
    }
    const QCheckBox* dongle = w.cbUsingVeldrisWiFiDongle;
    ExpectInside(TextOf(dongle, QStyle::SE_CheckBoxContents),
                 RoomOf(dongle, QStyle::SE_CheckBoxContents), dongle->text());
    EXPECT_EQ(MissingGlyphs(dongle->font(), dongle->text()), 0) << dongle->text().toStdString();
    const QComboBox* list = w.cbLanguage;
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.frame = true;
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, list);
    for (int i = 0; i < list->count(); ++i) {
      const QString entry = list->itemText(i);
      QRect needed(QPoint(), list->fontMetrics().size(0, entry));
      needed.moveTopLeft(field.topLeft());
      needed.moveTop(field.center().y() - needed.height() / 2);
      ExpectInside(needed, field, entry);
      EXPECT_EQ(MissingGlyphs(list->font(), entry), 0) << entry.toStdString();
    }
    for (const QWidget* control :
         {static_cast<const QWidget*>(w.ePGMFileName), static_cast<const QWidget*>(w.eIPAddress),
          static_cast<const QWidget*>(w.btSelectPGMFile), static_cast<const QWidget*>(w.btPGMLoad),
          static_cast<const QWidget*>(w.btVersion), static_cast<const QWidget*>(dongle),
          static_cast<const QWidget*>(w.lbPrompt), static_cast<const QWidget*>(list)}) {
      painted.emplace_back(control->geometry(), control);
    }
    // Nothing over anything else, and all of it inside the window.
    for (std::size_t i = 0; i < painted.size(); ++i) {
      const auto& [area, control] = painted[i];
      const std::string name = control->objectName().toStdString();
      EXPECT_TRUE(w.rect().contains(area)) << name << " reaches out of the window";
      for (std::size_t j = i + 1; j < painted.size(); ++j) {
        EXPECT_FALSE(area.intersects(painted[j].first))
            << name << " overlaps " << painted[j].second->objectName().toStdString();
      }
    }
  }
}

TEST_F(TextsFitTest, EveryStatusProgressAndRowTextShowsWholeInEveryLanguage) {
  TfUpdate& w = *Window;
  for (const qnf::LanguageInfo& language : qnf::kLanguages) {
    Pick(w, language);
    SCOPED_TRACE(language.Code);
    const QRect update = w.btPGMLoad->geometry(), version = w.btVersion->geometry();
    for (const ShownText& shown : EveryShownText()) {
      const QString text = Text(shown.Text);
      SCOPED_TRACE(shown.Text);
      if (shown.Control != kPGMLoad) {
        EXPECT_EQ(MissingGlyphs(w.lbPrompt->font(), text), 0);
      }
      switch (shown.Control) {
        case kPrompt: {
          w.SetStatusText(text);
          const QRect room = w.lbPrompt->contentsRect();
          const QRect needed = w.lbPrompt->fontMetrics().boundingRect(
              room, static_cast<int>(w.lbPrompt->alignment()), text);
          EXPECT_TRUE(room.contains(needed))
              << "needs " << needed.width() << " x " << needed.height() << ", has " << room.width()
              << " x " << room.height();
          break;
        }
        case kProgress: {
          w.pbProgress->setFormat(text);
          const int needed = w.pbProgress->fontMetrics().horizontalAdvance(text);
          EXPECT_LE(needed, w.pbProgress->width());
          break;
        }
        case kConfirmation: {
          w.ShowConfirmation(shown.Text);
          const QRect room = w.lbConfirmation->contentsRect();
          const int wrap = w.lbConfirmation->wordWrap() ? Qt::TextWordWrap : 0;
          const QRect needed = w.lbConfirmation->fontMetrics().boundingRect(
              room, static_cast<int>(w.lbConfirmation->alignment()) | wrap, text);
          EXPECT_TRUE(room.contains(needed))
              << "needs " << needed.width() << " x " << needed.height() << ", has " << room.width()
              << " x " << room.height();
          // Nothing of the row behind the buttons, and the buttons still inside the window.
          for (const QPushButton* button : {w.btPGMLoad, w.btVersion}) {
            EXPECT_GT(button->geometry().top(), w.lbConfirmation->geometry().bottom());
            EXPECT_TRUE(w.rect().contains(button->geometry()));
          }
          break;
        }
        default:
          break;
      }
    }
    // Hidden, the row gives the buttons their place back.
    w.ShowConfirmation({});
    EXPECT_EQ(w.btPGMLoad->geometry(), update);
    EXPECT_EQ(w.btVersion->geometry(), version);
  }
  // In English, the designed one.
  Pick(w, qnf::kLanguages.front());
  EXPECT_EQ(w.btPGMLoad->geometry(), QRect(152, 217, 75, 25));
  EXPECT_EQ(w.btVersion->geometry(), QRect(258, 217, 75, 25));
}

// The box's text and, opened, its details: every line inside the box, none cut at its edge.
TEST_F(TextsFitTest, EveryBoxShowsItsTextAndDetailsWholeInEveryLanguage) {
  MessageBoxCatcher boxes;
  int looked = 0;
  boxes.whileOpen = [&](const CapturedBox& caught) {
    QMessageBox& box = *caught.box;
    SCOPED_TRACE(caught.text.toStdString());
    for (QAbstractButton* button : box.buttons()) {
      if (box.buttonRole(button) == QMessageBox::ActionRole) button->click();
    }
    QApplication::processEvents();
    const QRect inside = box.rect();
    if (auto* label = box.findChild<QLabel*>("qt_msgbox_label")) {
      const QRect at(label->mapTo(&box, QPoint(0, 0)), label->size());
      EXPECT_TRUE(inside.contains(at));
      const QRect needed = label->fontMetrics().boundingRect(
          label->contentsRect(), static_cast<int>(label->alignment()) | Qt::TextWordWrap,
          label->text());
      EXPECT_TRUE(label->contentsRect().contains(needed));
    }
    if (auto* details = box.findChild<QTextEdit*>(); details && !caught.details.isEmpty()) {
      EXPECT_TRUE(details->isVisible()) << "the details are open";
      const QRect at(details->mapTo(&box, QPoint(0, 0)), details->size());
      EXPECT_TRUE(inside.contains(at)) << "the details reach past the box's edge";
      EXPECT_LE(details->document()->size().width(), details->viewport()->width());
      EXPECT_EQ(details->horizontalScrollBar()->maximum(), 0);
    }
    ++looked;
  };
  int shown = 0;
  for (const qnf::LanguageInfo& language : qnf::kLanguages) {
    Pick(*Window, language);
    SCOPED_TRACE(language.Code);
    for (const ShownText& text : EveryShownText()) {
      if (text.Control != kPGMLoad) continue;
      EXPECT_EQ(MissingGlyphs(Window->font(), Text(text.Text + text.Details)), 0);
      Window->ShowBox(BoxIcon::Error, "Error", text.Text, text.Details);
      ++shown;
    }
  }
  EXPECT_GT(shown, 0);
  EXPECT_EQ(looked, shown);
}

}  // namespace
