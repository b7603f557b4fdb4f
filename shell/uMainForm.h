#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/QtLanguage.h"
#include "shell/StatusRow.h"
#include "shell/WindowSettings.h"
#include "window/WindowDesign.h"
#include "window/WindowFrontEnd.h"
#include "window/WindowLayout.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Background colours of the status line.
QColor clBtnFace();  // the system's button-face colour, the window's own background
QColor ColourOf(qnf::StatusColor color);
inline const QColor clLime = ColourOf(qnf::StatusColor::Lime);
inline const QColor clRed = ColourOf(qnf::StatusColor::Red);

// The main window on Linux: Qt widgets over the rules every window shares (the engine on its own
// thread, the close rule, settings and traces), which live without a toolkit in window/.
class TfUpdate : public QWidget, public qnf::window::TWindowFrontEnd {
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
  // The status line, a status bar to assistive technology.
  TStatusRow* lbPrompt = nullptr;
  QPushButton* btPGMLoad;
  QPushButton* btVersion;
  QFileDialog* PGMOpenDialog;
  // The whole update's progress, over every MCU, with the time remaining; shown only while an
  // update programs, in the free band under the status line.
  QProgressBar* pbProgress = nullptr;
  // After an update, in the bar's place: the controller's power cycle, then its version.
  TStatusRow* lbConfirmation;
  // The languages the window speaks, each by its own name; the one in use is shown.
  QComboBox* cbLanguage;

  // Handlers.
  void ePGMFileNameChange();
  void btSelectPGMFileClick() { BrowseClicked(); }
  void btVersionClick() { VersionClicked(); }
  void btPGMLoadClick() { UpdateClicked(); }
  // Another language picked in the list: the window speaks it at once and from now on.
  void cbLanguageChange();

  // The status line, on the window's thread.
  void SetStatusText(const QString& text);
  QString StatusText() const;
  using TWindowFrontEnd::SetStatusColor;
  void SetStatusColor(const QColor& color);
  // Whether the person's palette is a high-contrast one, where the status line keeps to it.
  static bool HighContrast();
  QColor StatusColor() const;

  // Starts one user command on the engine's thread. Ignored while another runs: the commands
  // share the engine's state. The window shows a busy cursor until CommandFinished.
  void RunCommand(std::function<void()> command);

  // The trace of the running or last command, in the user's state folder.
  QString LastTracePath() const;

  qnf::TUpdateEngine& Engine;

 signals:
  // Every text the status line is given, in order, as the user could have seen it.
  void StatusChanged(const QString& text);
  // The command started by RunCommand has ended, its last text and box included.
  void CommandFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  bool OnWindowThreadNow() const override;
  void WakeWindowThread() override;
  void ApplyStatus(const std::string& text) override;
  void ApplyStatusColor(qnf::StatusColor color) override;
  void SetControlEnabled(qnf::window::ControlId control, bool enabled) override;
  std::optional<qnf::window::ControlId> FocusedControl() const override;
  void FocusControl(qnf::window::ControlId control) override;
  void ShowBox(qnf::window::BoxIcon icon, const std::string& title, const std::string& text,
               const std::string& details) override;
  void ApplyProgress(const std::optional<qnf::window::ProgressView>& view) override;
  void ApplyBusy(bool busy) override;
  void ApplyConfirmation(const std::string& text) override;
  bool AskYesNo(const std::string& title, const std::string& text) override;
  void AskForAttention() override;
  std::optional<std::string> AskForImage(const std::string& last,
                                         const std::string& folder) override;
  std::string DocumentsFolder() const override;
  void SetEditText(qnf::window::ControlId edit, const std::string& text) override;
  void SetTicked(qnf::window::ControlId checkBox, bool ticked) override;
  std::string ProgramTitle() const override;
  void CloseWindow() override;
  void OnCommandFinished() override { emit CommandFinished(); }
  void Announce(const std::string& text) override;

 private:
  void CreateControls();
  // The window's texts in `language`, its controls laid out for them; the status line keeps
  // what it shows until the next command.
  void UseWindowLanguage(qnf::Language language);
  void ShowTexts();
  void LayOutControls();
  // Update and MC Version where their texts put them, under the row below the status line.
  void PlaceCommandButtons();
  void RunQueuedCalls();
  QWidget* Widget(qnf::window::ControlId control) const;
  void PaintStatusColor();

  // The status line's colour as the engine last set it.
  qnf::StatusColor ShownStatusColor = qnf::StatusColor::BtnFace;
  // The row that showed a text last, the one an announcement speaks for.
  TStatusRow* LastShownRow = nullptr;
  TQtLanguage QtLanguage;
  // The buttons as their texts place them, and how far the row under the status line moves
  // Update and MC Version down while it shows.
  qnf::window::ButtonsLayout Buttons;
  int ButtonsDown = 0;
};

// The program's one window while it runs; only the program's start-up sets it, and nothing below
// the window reaches for it.
extern TfUpdate* fUpdate;

// The standard error box's caption and text, as QString for the window's callers.
QString ApplicationTitle(const QString& executablePath);
QString StandardErrorText(const QString& message);
