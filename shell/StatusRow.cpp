/*
 * Shows a line of text and presents it to assistive technology as a status bar. StatusRowFactory
 * wraps a TStatusRow in a TStatusRowAccessible, which reads the label afresh whenever it needs the
 * text and so holds no copy that could go stale. ShowText changes the text and remembers the one
 * before; Announce reports that pair, so it belongs after ShowText.
 */
#include "shell/StatusRow.h"

#include <QAccessibleWidget>
#include <QFontMetrics>

namespace {

// The row as assistive technology sees it: a status bar named by its purpose, whose text is what
// it shows. Read-only text: no caret, no selection.
class TStatusRowAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TStatusRowAccessible(QWidget* row) : QAccessibleWidget(row, QAccessible::StatusBar) {}

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Description:
      case QAccessible::Value:
        return Shown();
      default:
        return QAccessibleWidget::text(t);
    }
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    // The cast matters: with two base classes the text interface lies at another address than the
    // object's first base, and a void* cannot be adjusted later.
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  void selection(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override {
    const QString shown = Shown();
    // An end past the text is no error, as mid stops at the last character: for "Ready", 3 to 9
    // gives "dy".
    if (startOffset < 0 || endOffset < startOffset || startOffset > shown.size()) return {};
    return shown.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(Shown().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

 private:
  QString Shown() const { return static_cast<const QLabel*>(widget())->text(); }
};

QAccessibleInterface* StatusRowFactory(const QString& className, QObject* object) {
  // Null for any other class name lets Qt go on looking, up to the widget's base classes.
  if (className == QLatin1String(TStatusRow::staticMetaObject.className())) {
    if (auto* row = qobject_cast<TStatusRow*>(object)) return new TStatusRowAccessible(row);
  }
  return nullptr;
}

}  // namespace

TStatusRow::TStatusRow(const QString& accessibleName, QWidget* parent) : QLabel(parent) {
  setAccessibleName(accessibleName);
}

void TStatusRow::ShowText(const QString& text) {
  // Taken before setText, or the announcement would give the new text as the replaced one too.
  Replaced = this->text();
  setText(text);
  // Every change, announced or not, so that no reader keeps an old text as the row's.
  QAccessibleEvent description(this, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&description);
}

void TStatusRow::Announce() {
  QAccessibleTextUpdateEvent replaced(this, 0, Replaced, text());
  QAccessible::updateAccessibility(&replaced);
}

void InstallStatusRowAccessibility() {
  // A static's initialiser runs once, so later calls do not install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(StatusRowFactory);
    return true;
  }();
  (void)installed;
}
