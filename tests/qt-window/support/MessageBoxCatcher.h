#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

// A modal message box as the user saw it.
struct CapturedBox {
  QString title;
  QMessageBox::Icon icon;
  QString text;
  QMessageBox::StandardButtons buttons;
  QString details;  // behind "Show Details..."; empty when the box has none
  // The box itself, while whileOpen runs; null afterwards.
  QMessageBox* box = nullptr;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Watches for every modal message box a test causes, records it and closes it with OK, so tests
// assert on real boxes without bypassing them. Boxes are recorded in the order they appear.
class MessageBoxCatcher : public QObject {
 public:
  MessageBoxCatcher();
  ~MessageBoxCatcher() override;

  const std::vector<CapturedBox>& boxes() const { return Boxes; }
  QStringList texts() const;
  void Clear() { Boxes.clear(); }

  // Runs while a box is still open, before it is closed (to look at the window meanwhile).
  std::function<void(const CapturedBox&)> whileOpen;
  // The button a box of questions is answered with; unset, or a button the box lacks: OK, or the
  // box closed as by Escape.
  std::function<QMessageBox::StandardButton(const CapturedBox&)> answer;

 private:
  void Poll();
  QTimer Timer;
  std::vector<CapturedBox> Boxes;
};
