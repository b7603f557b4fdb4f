#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "protocol/FrontEnd.h"
#include "shell/CommandTraces.h"
#include "update/UpdateEngine.h"

class QCheckBox;
class QCloseEvent;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Background colours of the status line.
QColor clBtnFace();  // the system's button-face colour, the window's own background
inline const QColor clLime{0, 255, 0};
inline const QColor clRed{255, 0, 0};

// The main window: a front-end on the engine. The engine runs each command on a thread of its
// own, so the window keeps painting and taking input while the controller is waited for; what
// the engine shows arrives here in order and is applied on the window's thread.
class TfUpdate : public QWidget, public qnf::TFrontEnd {
  Q_OBJECT

 public:
  explicit TfUpdate(QWidget* parent = nullptr);
  ~TfUpdate() override;

  // Controls, named as the user sees them.
  QLabel* Label2;
  QLabel* Label4;
  QLabel* Label1;
  QLineEdit* ePGMFileName;
  QPushButton* btSelectPGMFile;
  QLabel* Label3;
  QLineEdit* eIPAddress;
  QCheckBox* cbUsingVeldrisWiFiDongle;
  QLabel* lbPrompt;
  QPushButton* btPGMLoad;
  QPushButton* btVersion;
  QFileDialog* PGMOpenDialog;
  // The whole update's progress, over every MCU, with the time remaining; shown only while an
  // update programs, in the free band under the status line.
  QProgressBar* pbProgress;

  // Handlers.
  void ePGMFileNameChange();
  void btSelectPGMFileClick();
  void btVersionClick();
  void btPGMLoadClick();

  // The engine's front-end. Callable from the engine's thread as well as the window's.
  void ShowStatus(std::string_view text) override;
  void SetStatusColor(qnf::StatusColor color) override;
  void ShowErrorBox(std::string_view text) override;
  void ShowStandardError(std::string_view text) override;
  void DisableControls() override;
  void EnableControls() override;
  std::string ControllerAddress() override;
  std::string FirmwareFileName() override;
  bool DongleTicked() override;
  void ShowProgress(int done, int total) override;

  // The status line, on the window's thread.
  void SetStatusText(const QString& text);
  QString StatusText() const;
  void SetStatusColor(const QColor& color);
  QColor StatusColor() const;

  // Starts one user command on the engine's thread. Ignored while another runs: the commands
  // share the engine's state. The window shows a busy cursor until CommandFinished.
  void RunCommand(std::function<void()> command, const QString& name = "command");
  bool Busy() const { return Running; }

  // The trace of the running or last command, in the user's state folder.
  QString LastTracePath() const { return Traces.LastPath(); }

  qnf::TUpdateEngine Engine{*this};

 signals:
  // Every text the status line is given, in order, as the user could have seen it.
  void StatusChanged(const QString& text);
  // The command started by RunCommand has ended, its last text and box included.
  void CommandFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CommandEnded();
  // Runs `apply` on the window's thread: at once when called there, otherwise queued behind
  // everything the engine asked for before.
  void OnWindowThread(std::function<void()> apply);
  // Runs `show` on the window's thread and waits until it returns, or until the engine is told
  // to stop (the window going away), so that a waiting engine never holds the window up.
  void OnWindowThreadAndWait(std::function<void()> show);

  QString LastChosenFile;
  bool Running = false;
  bool CloseWhenIdle = false;
  std::thread EngineThread;
  TCommandTraces Traces;
  std::chrono::steady_clock::time_point ProgressStarted;

  // What the engine reads of the controls, kept current from the window's thread.
  mutable std::mutex InputsLock;
  std::string AddressText;
  std::string FileNameText;
  bool DongleTick = false;
};

extern TfUpdate* fUpdate;

// The caption of the standard error box: the executable's name without folder, cut at its first
// ".", every character after the first in lower case.
QString ApplicationTitle(const QString& executablePath);

// The text of the standard error box: a full stop is added when the last character's code is
// greater than that of ".".
QString StandardErrorText(const QString& message);
