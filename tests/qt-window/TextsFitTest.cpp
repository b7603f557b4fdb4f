// Every text the window can show fits where it is shown, at the design's 96 DPI and, under
// QT_SCALE_FACTOR=1.5 and 2 (the tests "qt_window_texts_fit_144dpi" and "..._192dpi"), at 144 and
// at 200 %: measured with each control's own font against its own rectangle, as it paints, rather
// than by eye.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <memory>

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

class TextsFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Window = std::make_unique<BoxWindow>();
    Window->show();
  }
  std::unique_ptr<BoxWindow> Window;
};

TEST_F(TextsFitTest, EveryStatusProgressAndRowTextShowsWhole) {
  TfUpdate& w = *Window;
  for (const ShownText& shown : EveryShownText()) {
    const QString text = Text(shown.Text);
    SCOPED_TRACE(shown.Text);
    switch (shown.Control) {
      case kPrompt: {
        w.SetStatusText(text);
        const QRect room = w.lbPrompt->contentsRect();
        const QRect needed = w.lbPrompt->fontMetrics().boundingRect(
            room, static_cast<int>(w.lbPrompt->alignment()), text);
        EXPECT_TRUE(room.contains(needed)) << "needs " << needed.width() << " x " << needed.height()
                                           << ", has " << room.width() << " x " << room.height();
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
        EXPECT_TRUE(room.contains(needed)) << "needs " << needed.width() << " x " << needed.height()
                                           << ", has " << room.width() << " x " << room.height();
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
  // Hidden, the row gives the buttons their designed place back.
  w.ShowConfirmation({});
  EXPECT_EQ(w.btPGMLoad->geometry(), QRect(152, 217, 75, 25));
  EXPECT_EQ(w.btVersion->geometry(), QRect(258, 217, 75, 25));
}

// The box's text and, opened, its details: every line inside the box, none cut at its edge.
TEST_F(TextsFitTest, EveryBoxShowsItsTextAndDetailsWhole) {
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
  for (const ShownText& text : EveryShownText()) {
    if (text.Control != kPGMLoad) continue;
    Window->ShowBox(BoxIcon::Error, "Error", text.Text, text.Details);
    ++shown;
  }
  EXPECT_GT(shown, 0);
  EXPECT_EQ(looked, shown);
}

}  // namespace
