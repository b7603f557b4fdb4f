/*
 * Polls the top-level widgets every 5 ms, because a modal box blocks its caller while its nested
 * event loop still runs timers. Each visible box is recorded, shown to the callbacks and then
 * closed.
 */
#include "qt-window/support/MessageBoxCatcher.h"

#include <QApplication>
#include <QPushButton>

MessageBoxCatcher::MessageBoxCatcher() {
  connect(&Timer, &QTimer::timeout, this, &MessageBoxCatcher::Poll);
  Timer.start(5);
}

MessageBoxCatcher::~MessageBoxCatcher() {
  Timer.stop();
}

QStringList MessageBoxCatcher::texts() const {
  QStringList result;
  for (const auto& box : Boxes) result << box.text;
  return result;
}

void MessageBoxCatcher::Poll() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box || !box->isVisible() || box->property("caught").toBool()) continue;
    // Marked before the callbacks: one that runs the event loop can re-enter Poll, which would
    // record the box again.
    box->setProperty("caught", true);
    CapturedBox captured{box->windowTitle(),     box->icon(),         box->text(),
                         box->standardButtons(), box->detailedText(), box};
    if (QAbstractButton* button = box->defaultButton()) {
      captured.defaultButton = box->standardButton(button);
    }
    Boxes.push_back(captured);
    // Only the stored copy loses the pointer; the callbacks receive `captured`, which still has
    // it.
    Boxes.back().box = nullptr;
    if (whileOpen) whileOpen(captured);
    if (QAbstractButton* chosen = answer ? box->button(answer(captured)) : nullptr) {
      chosen->click();
    } else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->done(0);
    }
  }
}
