#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "transport/ComPort.h"

class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

// Commands and replies are 8-bit strings: bytes, every character ASCII.
using ByteString = std::string;

// Background colours of the status line.
QColor clBtnFace();  // the system's button-face colour, the window's own background
inline const QColor clLime{0, 255, 0};
inline const QColor clRed{255, 0, 0};

// The programming profile chosen for the detected controller; MCUCount lives in the window.
extern std::int32_t FileLength;
extern std::int32_t FlashLength;
extern std::int32_t StartAddress;
extern std::int32_t IDAddress;
extern std::uint8_t LoaderType;

// The main window. It carries the state that detection, the version query and the update share,
// and one method per protocol step; the steps live in protocol/ and update/.
class TfUpdate : public QWidget {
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

  // Handlers.
  void ePGMFileNameChange();
  void btSelectPGMFileClick();
  void btVersionClick();
  void btPGMLoadClick();

  void DisableControls();
  void EnableControls();

  // Command exchange.
  void SendCmd(const ByteString& Cmd);
  std::int32_t StripEcho(std::int32_t CmdLen, std::int32_t RecvLen);
  // One exchange: the command into CmdStr, sent, and one datagram read into Response; returns
  // the received length.
  std::int32_t Transact(std::string_view command);

  // Detection.
  bool ConnectController();
  void WakeController();

  // Flash programming.
  bool ProgramFirmware();

  // The edge between the protocol and the toolkit.
  void ShowStatus(const QString& text);  // sets the status line, then lets it paint
  void SetStatusText(const QString& text);
  QString StatusText() const;
  void SetStatusColor(const QColor& color);
  QColor StatusColor() const;
  void ProcessMessages();
  void ShowErrorBox(const QString& text);
  void ShowStandardError(const QString& text);
  bool DongleTicked() const;
  QString ControllerAddress() const;
  QString FirmwareFileName() const;

  // Shared state of the exchanges.
  std::array<std::uint8_t, 1024 * 1024> DataBuffer{};
  ByteString CmdStr;
  std::array<std::uint8_t, kReceiveCapacity> Response{};
  bool MCInBootloaderStatus = false;
  bool SimpleBusMode = false;
  std::uint8_t MCUCount = 0;

  // Runs one user command: ignored while another runs (the window lets messages through while
  // a command waits, and a nested command would corrupt the shared state); an error the command
  // does not handle ends in the standard error box instead of crossing the event loop.
  void RunCommand(const std::function<void()>& command);
  bool Busy() const { return Running; }

 signals:
  // Every text the status line is given, in order, as the user could have seen it.
  void StatusChanged(const QString& text);

 private:
  QString LastChosenFile;
  bool Running = false;
};

extern TfUpdate* fUpdate;

// The caption of the standard error box: the executable's name without folder, cut at its first
// ".", every character after the first in lower case.
QString ApplicationTitle(const QString& executablePath);

// The text of the standard error box: a full stop is added when the last character's code is
// greater than that of ".".
QString StandardErrorText(const QString& message);

// Suspends the thread without processing window messages.
void Delay(std::int32_t milliseconds);
void Delay(std::chrono::milliseconds pause);

// Closes UDPPort when it goes out of scope, so a phase leaves the port closed on every way out.
class PortCloser {
 public:
  PortCloser() = default;
  ~PortCloser() { UDPPort.Close(); }
  PortCloser(const PortCloser&) = delete;
  PortCloser& operator=(const PortCloser&) = delete;
};

// Enables the controls again when it goes out of scope, once armed.
class ControlsEnabler {
 public:
  explicit ControlsEnabler(TfUpdate& window, bool armed = true) : Window(window), Armed(armed) {}
  ~ControlsEnabler() {
    if (Armed) Window.EnableControls();
  }
  void Arm() { Armed = true; }
  ControlsEnabler(const ControlsEnabler&) = delete;
  ControlsEnabler& operator=(const ControlsEnabler&) = delete;

 private:
  TfUpdate& Window;
  bool Armed;
};
