#include "shell/uMainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include "shell/WindowSettings.h"
#include "transport/ComPort.h"
#include "update/BlockEncoding.h"
#include "update/ProgressEstimate.h"

TfUpdate* fUpdate = nullptr;

namespace {

constexpr int kClientWidth = 510;
constexpr int kClientHeight = 261;
constexpr auto kWindowCaption = "Quenlor - WiFi";
constexpr auto kToolVersion = "Ver. 1.89";
// The dialog lists image files whatever the case of their extension, as on the system the
// images come from; the description is the one users know.
constexpr auto kFirmwareFilter = "Motot Controller Firmware File[*.QNF] (*.[qQ][nN][fF])";
constexpr auto kFirmwareSuffix = "QNF";
constexpr auto kCloseRefused =
    "A firmware update is running. Closing now could leave the motor controller without "
    "working firmware. The window can be closed once the update has ended.";
// How often a waiting engine looks whether it is told to stop while a box is open.
constexpr std::chrono::milliseconds kBoxWaitPoll{50};

// Texts from the engine are 8-bit strings: one character per byte, whatever the bytes are.
QString Latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QColor ColourOf(qnf::StatusColor color) {
  switch (color) {
    case qnf::StatusColor::Lime:
      return clLime;
    case qnf::StatusColor::Red:
      return clRed;
    case qnf::StatusColor::BtnFace:
      break;
  }
  return clBtnFace();
}

// Where the design's fonts are missing, fonts of the same metrics keep the layout as designed.
void SubstituteDesignFonts() {
  static const bool done = [] {
    const QStringList sameMetrics{"Liberation Sans", "Arimo", "Nimbus Sans", "Arial"};
    QFont::insertSubstitutions("Tahoma", sameMetrics);
    QFont::insertSubstitutions("MS Sans Serif", sameMetrics);
    return true;
  }();
  (void)done;
}

QFont PixelFont(const char* family, int pixels) {
  SubstituteDesignFonts();
  QFont font(family);
  font.setPixelSize(pixels);
  return font;
}

// Labels are sized to their text, as designed; where the system's substitute for the design font
// runs wider, a label grows instead of clipping: a caption in front of a box keeps its right edge
// so that it never runs under the box, a centred label keeps its centre.
enum class Anchor { Right, Centre };

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect design,
                  const QFont& font, Anchor anchor = Anchor::Right) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFont(font);
  QRect geometry = design;
  const int needed = label->sizeHint().width();
  if (needed > design.width()) {
    geometry.setWidth(needed);
    if (anchor == Anchor::Centre) geometry.moveCenter({design.center().x(), geometry.center().y()});
    if (anchor == Anchor::Right) geometry.moveRight(design.right());
  }
  label->setGeometry(geometry);
  if (anchor == Anchor::Centre) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  return label;
}

}  // namespace

QColor clBtnFace() {
  return QApplication::palette().color(QPalette::Button);
}

TfUpdate::TfUpdate(QWidget* parent) : QWidget(parent), Traces(window_settings::TraceFolder()) {
  setObjectName("fUpdate");
  setWindowTitle(kWindowCaption);
  resize(kClientWidth, kClientHeight);
  setFont(PixelFont("Tahoma", 11));
  QPalette windowPalette = palette();
  windowPalette.setColor(QPalette::Window, clBtnFace());
  setPalette(windowPalette);

  const QFont titleFont = PixelFont("MS Sans Serif", 21);
  Label2 = MakeLabel(this, "Label2", kWindowCaption, {80, 10, 347, 25}, titleFont, Anchor::Centre);
  Label4 = MakeLabel(this, "Label4", kToolVersion, {214, 40, 79, 25}, titleFont, Anchor::Centre);

  Label1 = MakeLabel(this, "Label1", "Firmware File:", {32, 80, 67, 13}, font());
  ePGMFileName = new QLineEdit(this);
  ePGMFileName->setObjectName("ePGMFileName");
  ePGMFileName->setGeometry(98, 76, 291, 21);
  btSelectPGMFile = new QPushButton("&Browse", this);
  btSelectPGMFile->setObjectName("btSelectPGMFile");
  btSelectPGMFile->setGeometry(395, 74, 69, 25);

  Label3 = MakeLabel(this, "Label3", "IP Address:", {32, 119, 56, 13}, font());
  const QString rememberedAddress = window_settings::Address();
  eIPAddress = new QLineEdit(
      rememberedAddress.isEmpty() ? window_settings::DefaultAddress() : rememberedAddress, this);
  eIPAddress->setObjectName("eIPAddress");
  eIPAddress->setGeometry(98, 116, 291, 21);

  cbUsingVeldrisWiFiDongle = new QCheckBox("Using Veldris Wi-Fi Dongle", this);
  cbUsingVeldrisWiFiDongle->setObjectName("cbUsingVeldrisWiFiDongle");
  cbUsingVeldrisWiFiDongle->setGeometry(98, 151, 183, 17);

  // The status line paints its own background so that a colour fills the whole box.
  lbPrompt = MakeLabel(this, "lbPrompt", QString(), {8, 174, 494, 21},
                       PixelFont("MS Sans Serif", 13), Anchor::Centre);
  lbPrompt->setWordWrap(false);
  lbPrompt->setAutoFillBackground(true);
  lbPrompt->setMinimumSize(494, 21);
  lbPrompt->setMaximumSize(494, 21);
  SetStatusColor(clBtnFace());

  btPGMLoad = new QPushButton("&Update", this);
  btPGMLoad->setObjectName("btPGMLoad");
  btPGMLoad->setGeometry(152, 217, 75, 25);
  btPGMLoad->setEnabled(false);
  btVersion = new QPushButton("MC &Version", this);
  btVersion->setObjectName("btVersion");
  btVersion->setGeometry(258, 217, 75, 25);

  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName("pbProgress");
  pbProgress->setGeometry(8, 198, 494, 16);
  pbProgress->setFont(font());
  pbProgress->setAlignment(Qt::AlignCenter);
  pbProgress->setTextVisible(true);
  pbProgress->hide();
  for (QPushButton* button : {btSelectPGMFile, btPGMLoad, btVersion}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }

  PGMOpenDialog = new QFileDialog(this);
  PGMOpenDialog->setObjectName("PGMOpenDialog");
  PGMOpenDialog->setOption(QFileDialog::DontUseNativeDialog);
  PGMOpenDialog->setOption(QFileDialog::HideNameFilterDetails);
  PGMOpenDialog->setNameFilter(kFirmwareFilter);
  PGMOpenDialog->setDefaultSuffix(kFirmwareSuffix);
  PGMOpenDialog->setFileMode(QFileDialog::AnyFile);
  PGMOpenDialog->setAcceptMode(QFileDialog::AcceptOpen);

  setTabOrder(ePGMFileName, btSelectPGMFile);
  setTabOrder(btSelectPGMFile, eIPAddress);
  setTabOrder(eIPAddress, btPGMLoad);
  setTabOrder(btPGMLoad, btVersion);
  setTabOrder(btVersion, cbUsingVeldrisWiFiDongle);

  ePGMFileName->setText(window_settings::Image());
  cbUsingVeldrisWiFiDongle->setChecked(window_settings::DongleTicked());
  btPGMLoad->setEnabled(!ePGMFileName->text().isEmpty());
  connect(eIPAddress, &QLineEdit::textChanged, this, &window_settings::SetAddress);
  connect(ePGMFileName, &QLineEdit::textChanged, this, &window_settings::SetImage);
  connect(cbUsingVeldrisWiFiDongle, &QCheckBox::toggled, this, &window_settings::SetDongleTicked);

  const auto keepInputs = [this] {
    std::lock_guard lock(InputsLock);
    AddressText = eIPAddress->text().toStdString();
    FileNameText = QFile::encodeName(ePGMFileName->text()).toStdString();
    DongleTick = cbUsingVeldrisWiFiDongle->isChecked();
  };
  keepInputs();
  connect(eIPAddress, &QLineEdit::textChanged, this, keepInputs);
  connect(ePGMFileName, &QLineEdit::textChanged, this, keepInputs);
  connect(cbUsingVeldrisWiFiDongle, &QCheckBox::toggled, this, keepInputs);

  connect(ePGMFileName, &QLineEdit::textChanged, this, [this] { ePGMFileNameChange(); });
  connect(btSelectPGMFile, &QPushButton::clicked, this, [this] { btSelectPGMFileClick(); });
  connect(btVersion, &QPushButton::clicked, this, [this] { btVersionClick(); });
  connect(btPGMLoad, &QPushButton::clicked, this, [this] { btPGMLoadClick(); });
}

TfUpdate::~TfUpdate() {
  // Only when the program is ended from outside while a command runs; a close by the user
  // waits for the command (closeEvent).
  if (EngineThread.joinable()) {
    Engine.RequestStop();
    EngineThread.join();
  }
}

void TfUpdate::ePGMFileNameChange() {
  btPGMLoad->setEnabled(!ePGMFileName->text().isEmpty());
}

void TfUpdate::btSelectPGMFileClick() {
  if (Running) return;
  if (!LastChosenFile.isEmpty()) PGMOpenDialog->selectFile(LastChosenFile);
  if (PGMOpenDialog->exec() == QDialog::Accepted && !PGMOpenDialog->selectedFiles().isEmpty()) {
    LastChosenFile = PGMOpenDialog->selectedFiles().constFirst();
  }
  ePGMFileName->setText(LastChosenFile);
}

void TfUpdate::btVersionClick() {
  RunCommand([this] { Engine.btVersionClick(); }, "version");
}

void TfUpdate::btPGMLoadClick() {
  if (Running) return;
  // Read at every update, so that a changed setting takes effect without a restart.
  // UTF-8, so that no character outside ASCII can turn into a valid one on the way.
  Engine.EntryGuard = window_settings::EntryGuard().toUtf8().toStdString();
  RunCommand([this] { Engine.btPGMLoadClick(); }, "update");
}

void TfUpdate::RunCommand(std::function<void()> command, const QString& name) {
  if (Running) return;
  Running = true;
  setCursor(Qt::BusyCursor);
  Traces.Start(name);
  // Cleared here, not on the engine's thread, so that a close right after the click still counts.
  Engine.ClearStop();
  EngineThread = std::thread([this, command = std::move(command)] {
    Engine.RunCommand(command);
    QMetaObject::invokeMethod(
        this, [this] { CommandEnded(); }, Qt::QueuedConnection);
  });
}

void TfUpdate::CommandEnded() {
  EngineThread.join();
  Traces.Finish();
  Running = false;
  pbProgress->hide();
  unsetCursor();
  emit CommandFinished();
  if (CloseWhenIdle) close();
}

void TfUpdate::closeEvent(QCloseEvent* event) {
  if (!Running) {
    event->accept();
    return;
  }
  event->ignore();
  if (!Engine.RequestStopUnlessCritical()) {
    // Cutting the link now would leave a boot loader with half an image.
    QMessageBox box(QMessageBox::Critical, "Error", kCloseRefused, QMessageBox::Ok, this);
    box.exec();
    return;
  }
  // Detection and the version query end at their next wait, leaving nothing half-sent.
  CloseWhenIdle = true;
}

void TfUpdate::OnWindowThread(std::function<void()> apply) {
  if (QThread::currentThread() == thread()) {
    apply();
    return;
  }
  QMetaObject::invokeMethod(this, std::move(apply), Qt::QueuedConnection);
}

void TfUpdate::OnWindowThreadAndWait(std::function<void()> show) {
  if (QThread::currentThread() == thread()) {
    show();
    return;
  }
  auto shown = std::make_shared<std::promise<void>>();
  auto closed = shown->get_future();
  QMetaObject::invokeMethod(
      this,
      [show = std::move(show), shown] {
        show();
        shown->set_value();
      },
      Qt::QueuedConnection);
  // A call dropped unrun (the window gone) breaks the promise, which ends the wait as well.
  while (closed.wait_for(kBoxWaitPoll) != std::future_status::ready) {
    if (Engine.StopRequested()) return;
  }
}

void TfUpdate::DisableControls() {
  OnWindowThread([this] {
    btPGMLoad->setEnabled(false);
    btVersion->setEnabled(false);
    btSelectPGMFile->setEnabled(false);
    ePGMFileName->setEnabled(false);
  });
}

void TfUpdate::EnableControls() {
  OnWindowThread([this] {
    if (!ePGMFileName->text().isEmpty()) btPGMLoad->setEnabled(true);
    btVersion->setEnabled(true);
    btSelectPGMFile->setEnabled(true);
    ePGMFileName->setEnabled(true);
  });
}

void TfUpdate::ShowStatus(std::string_view text) {
  OnWindowThread([this, text = Latin1(text)] { SetStatusText(text); });
}

void TfUpdate::SetStatusColor(qnf::StatusColor color) {
  OnWindowThread([this, color] { SetStatusColor(ColourOf(color)); });
}

void TfUpdate::ShowErrorBox(std::string_view text) {
  OnWindowThreadAndWait([this, text = Latin1(text)] {
    QMessageBox box(QMessageBox::Critical, "Error", text, QMessageBox::Ok, this);
    box.exec();
  });
}

void TfUpdate::ShowStandardError(std::string_view text) {
  OnWindowThreadAndWait([this, text = Latin1(text)] {
    QMessageBox box(QMessageBox::Critical,
                    ApplicationTitle(QCoreApplication::applicationFilePath()),
                    StandardErrorText(text), QMessageBox::Ok, this);
    box.exec();
  });
}

void TfUpdate::ShowProgress(int done, int total) {
  OnWindowThread([this, done, total] {
    const auto now = std::chrono::steady_clock::now();
    if (done == 0) ProgressStarted = now;
    pbProgress->show();
    pbProgress->setRange(0, std::max(total, 1));
    pbProgress->setValue(std::clamp(done, 0, std::max(total, 1)));
    const auto left = qnf::RemainingTime(done, total, now - ProgressStarted);
    // Rounded as the status line rounds, so that the two never disagree by one.
    const QString percent = QString::number(qnf::ProgressPercent(done, 0, total)) + '%';
    pbProgress->setFormat(left ? percent + "  -  " + QString::fromStdString(qnf::ClockText(*left)) +
                                     " left"
                               : percent);
  });
}

std::string TfUpdate::ControllerAddress() {
  std::lock_guard lock(InputsLock);
  return AddressText;
}

std::string TfUpdate::FirmwareFileName() {
  std::lock_guard lock(InputsLock);
  return FileNameText;
}

bool TfUpdate::DongleTicked() {
  std::lock_guard lock(InputsLock);
  return DongleTick;
}

void TfUpdate::SetStatusText(const QString& text) {
  lbPrompt->setText(text);
  emit StatusChanged(text);
}

QString TfUpdate::StatusText() const {
  return lbPrompt->text();
}

void TfUpdate::SetStatusColor(const QColor& color) {
  QPalette statusPalette = lbPrompt->palette();
  statusPalette.setColor(QPalette::Window, color);
  lbPrompt->setPalette(statusPalette);
}

QColor TfUpdate::StatusColor() const {
  return lbPrompt->palette().color(QPalette::Window);
}

QString ApplicationTitle(const QString& executablePath) {
  QString name = QFileInfo(executablePath).fileName();
  const auto dot = name.indexOf('.');
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name;
}

QString StandardErrorText(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + '.';
  return message;
}
