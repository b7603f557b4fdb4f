#pragma once

#include <QAccessible>
#include <QLabel>
#include <QString>

// A row of text that tells the person what the window is doing (the status line, the row under
// it): to assistive technology a status bar under a fixed name, whose value is the text shown,
// readable as text, and which announces a new text once without taking the focus.
class TStatusRow : public QLabel {
  Q_OBJECT

 public:
  TStatusRow(const QString& accessibleName, QWidget* parent);

  // Shows `text` and says that the row's description changed (through AT-SPI
  // "object:property-change:accessible-description"), announced or not.
  void ShowText(const QString& text);

  // Tells assistive technology that the row's text was replaced by what it shows now: the AT-SPI
  // bridge passes it on as "object:text-changed:delete" (the text before, where there was one)
  // and "object:text-changed:insert" (the new text), the events a screen reader follows for a
  // status bar it is not on, as Qt 6.4 has no announcement of its own.
  void Announce();

 private:
  QString Replaced;
};

// Gives every TStatusRow its accessible face; once per program, before any row exists.
void InstallStatusRowAccessibility();
