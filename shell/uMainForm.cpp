#include "shell/uMainForm.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "protocol/FailureDetails.h"
#include "shell/StatusRow.h"
#include "update/BlockEncoding.h"
#include "window/Accessibility.h"
#include "window/HighContrast.h"
#include "window/WindowDesign.h"
#include "window/WindowLayout.h"

TfUpdate* fUpdate = nullptr;

namespace {

using namespace qnf::window;
using qnf::Tr;

// What the engine queued runs in slices of this length, so that input and painting come first.
constexpr auto kQueueSlice = std::chrono::milliseconds(10);

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The dialog lists image files whatever the case of their extension, as on the system the
// images come from; the description is the one users know.
QString FirmwareFilter() {
  return Text(Tr(kFirmwareFilterName)) + " (*.[qQ][nN][fF])";
}

// A caption with its access key (Alt+F, Alt+I): its first letter, or where the language writes
// no letter of the keyboard there, the English caption's first one in brackets before the colon,
// as Chinese windows write it: "固件文件(&F)：".
QString CaptionWithKey(std::string_view english) {
  QString shown = Text(Tr(english));
  const QChar first = shown.isEmpty() ? QChar() : shown.front();
  if (first.unicode() < 0x80 && first.isLetter()) return '&' + shown;
  qsizetype at = shown.size();
  if (at > 0 && (shown.back() == ':' || shown.back() == QChar(0xFF1A))) --at;
  return shown.insert(at, "(&" + QString(QChar(english.front())) + ')');
}

// What a button needs across for its text as drawn, its access key's underline included, within
// the style's frame and margin. Not Qt's size hint, which adds a minimum width of its own and
// would move the designed buttons for texts that fit them.
int NeededWidth(const QPushButton* button) {
  const QStyle* style = button->style();
  return button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width() +
         style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
         2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
}

// A language's place in the list, which holds them in their order.
int ListIndex(qnf::Language language) {
  for (std::size_t i = 0; i < qnf::kLanguages.size(); ++i) {
    if (qnf::kLanguages[i].Id == language) return static_cast<int>(i);
  }
  return 0;
}

void SetGeometry(QWidget* widget, const Box& box) {
  widget->setGeometry(box.Left, box.Top, box.Width(), box.Height());
}

std::string Utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

// Where the design's fonts are missing, fonts of the same metrics keep the layout as designed.
void SubstituteDesignFonts() {
  static const bool done = [] {
    const QStringList sameMetrics{"Liberation Sans", "Arimo", "Nimbus Sans", "Arial"};
    for (const auto& font : kFonts) QFont::insertSubstitutions(Text(font.Family), sameMetrics);
    return true;
  }();
  (void)done;
}

QFont DesignedFont(DesignFont which) {
  SubstituteDesignFonts();
  const FontDesign& design = Font(which);
  QFont font(Text(design.Family));
  font.setPixelSize(design.Pixels);
  return font;
}

// The installed icon where the desktop's theme has it, else the one built into the program.
QIcon WindowIcon() {
  QIcon builtIn;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    builtIn.addFile(QString(":/icons/%1.png").arg(size), QSize(size, size));
  }
  return QIcon::fromTheme("com.quenlor.WiFiUpdate", builtIn);
}

QRect Geometry(const ControlDesign& design) {
  return {design.X, design.Y, design.Width, design.Height};
}

void Place(QWidget* widget, const ControlDesign& design) {
  const QSize needed = widget->sizeHint();
  SetGeometry(widget, LaidOutBox(design, needed.width(), needed.height(), kDesignDpi));
}

// The widest a box's details may be: the message box never grows past its own limit for the
// screen (the whole of a screen up to 1024 pixels wide, else 480 pixels less, at most 1000), and
// anything wider than that inside it would be cut at its edge.
int BoxRoom(const QMessageBox& box) {
  const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
  if (!screen) return 0;
  const int available = screen->availableGeometry().width();
  const int limit = available <= 1024 ? available : std::min(available - 480, 1000);
  const QMargins margins = box.layout() ? box.layout()->contentsMargins() : QMargins();
  return std::max(0, limit - margins.left() - margins.right());
}

// Its text and place come with the window's language (ShowTexts, LayOutControls).
template <typename Label = QLabel>
Label* SetUpLabel(Label* label, ControlId id) {
  const ControlDesign& design = Control(id);
  label->setObjectName(Text(design.Name));
  label->setFont(DesignedFont(design.Font));
  if (design.Font == DesignFont::Title || design.Kind == ControlKind::StatusLine) {
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  }
  label->setGeometry(Geometry(design));
  return label;
}

QLabel* MakeLabel(QWidget* parent, ControlId id) {
  return SetUpLabel(new QLabel(parent), id);
}

// A caption's name for the box it names, as a screen reader says it: "IP Address".
Rgb RgbOf(const QColor& colour) {
  return {colour.red(), colour.green(), colour.blue()};
}

template <typename Widget>
Widget* Make(QWidget* parent, ControlId id) {
  const ControlDesign& design = Control(id);
  auto* widget = new Widget(parent);
  widget->setObjectName(Text(design.Name));
  widget->setGeometry(Geometry(design));
  return widget;
}

}  // namespace

QColor clBtnFace() {
  return QApplication::palette().color(QPalette::Button);
}

QColor ColourOf(qnf::StatusColor color) {
  const auto rgb = StatusRgb(color);
  return rgb ? QColor(rgb->Red, rgb->Green, rgb->Blue) : clBtnFace();
}

TfUpdate::TfUpdate(QWidget* parent)
    : QWidget(parent),
      TWindowFrontEnd(QtSettingsStore(), TraceFolder()),
      Engine(TWindowFrontEnd::Engine()) {
  setObjectName("fUpdate");
  setWindowTitle(Text(kWindowCaption));
  resize(kClientWidth, kClientHeight);
  // Never smaller than designed, so that no control is cut off.
  setMinimumSize(kClientWidth, kClientHeight);
  setWindowIcon(WindowIcon());
  setFont(DesignedFont(DesignFont::Window));
  QPalette windowPalette = palette();
  windowPalette.setColor(QPalette::Window, clBtnFace());
  setPalette(windowPalette);
  CreateControls();
  UseWindowLanguage(Settings().WindowLanguage());
  PaintStatusColor();

  ShowStartingValues();

  connect(eIPAddress, &QLineEdit::textChanged, this,
          [this](const QString& text) { AddressChanged(Utf8(text)); });
  connect(ePGMFileName, &QLineEdit::textChanged, this, [this] { ePGMFileNameChange(); });
  connect(cbUsingVeldrisWiFiDongle, &QCheckBox::toggled, this,
          [this](bool ticked) { DongleChanged(ticked); });
  connect(btSelectPGMFile, &QPushButton::clicked, this, [this] { btSelectPGMFileClick(); });
  connect(btVersion, &QPushButton::clicked, this, [this] { btVersionClick(); });
  connect(btPGMLoad, &QPushButton::clicked, this, [this] { btPGMLoadClick(); });
  // Whichever way the person picked it: the mouse, the arrow keys or assistive technology.
  connect(cbLanguage, &QComboBox::currentIndexChanged, this, [this] { cbLanguageChange(); });
}

void TfUpdate::CreateControls() {
  Label2 = MakeLabel(this, kLabel2);
  Label4 = MakeLabel(this, kLabel4);
  Label1 = MakeLabel(this, kLabel1);
  ePGMFileName = Make<QLineEdit>(this, kPGMFileName);
  btSelectPGMFile = Make<QPushButton>(this, kSelectPGMFile);
  Label3 = MakeLabel(this, kLabel3);
  eIPAddress = Make<QLineEdit>(this, kIPAddress);
  // Each caption names its box, for a screen reader and by its mnemonic (Alt+F, Alt+I).
  for (const CaptionDesign& captioned : kCaptions) {
    findChild<QLabel*>(Text(Control(captioned.Caption).Name))->setBuddy(Widget(captioned.Names));
  }
  cbUsingVeldrisWiFiDongle = Make<QCheckBox>(this, kUsingDongle);

  // The status line paints its own background so that a colour fills the whole box.
  InstallStatusRowAccessibility();
  lbPrompt = SetUpLabel(new TStatusRow(QString(), this), kPrompt);
  lbPrompt->setWordWrap(false);
  lbPrompt->setAutoFillBackground(true);
  const ControlDesign& prompt = Control(kPrompt);
  lbPrompt->setMinimumSize(prompt.Width, prompt.Height);
  lbPrompt->setMaximumSize(prompt.Width, prompt.Height);
  SetStatusColor(clBtnFace());
  LastShownRow = lbPrompt;

  btPGMLoad = Make<QPushButton>(this, kPGMLoad);
  btPGMLoad->setEnabled(false);
  btVersion = Make<QPushButton>(this, kVersion);

  pbProgress = Make<QProgressBar>(this, kProgress);
  pbProgress->setFont(font());
  pbProgress->setAlignment(Qt::AlignCenter);
  pbProgress->setTextVisible(true);
  pbProgress->hide();
  lbConfirmation = SetUpLabel(new TStatusRow(QString(), this), kConfirmation);
  lbConfirmation->setAlignment(Qt::AlignCenter);
  // A text longer than the row goes on to its second line rather than being cut at both ends.
  lbConfirmation->setWordWrap(true);
  lbConfirmation->hide();
  for (QPushButton* button : {btSelectPGMFile, btPGMLoad, btVersion}) {
    button->setAutoDefault(false);
    button->setDefault(false);
    // Enter presses the focused button, as Space does; no button is the window's default.
    button->installEventFilter(this);
  }

  PGMOpenDialog = new QFileDialog(this);
  PGMOpenDialog->setObjectName("PGMOpenDialog");
  PGMOpenDialog->setOption(QFileDialog::DontUseNativeDialog);
  PGMOpenDialog->setOption(QFileDialog::HideNameFilterDetails);
  PGMOpenDialog->setDefaultSuffix(Text(kFirmwareSuffix));
  PGMOpenDialog->setFileMode(QFileDialog::AnyFile);
  PGMOpenDialog->setAcceptMode(QFileDialog::AcceptOpen);

  setTabOrder(ePGMFileName, btSelectPGMFile);
  setTabOrder(btSelectPGMFile, eIPAddress);
  setTabOrder(eIPAddress, btPGMLoad);
  setTabOrder(btPGMLoad, btVersion);
  setTabOrder(btVersion, cbUsingVeldrisWiFiDongle);

  cbLanguage = Make<QComboBox>(this, kLanguage);
  for (const qnf::LanguageInfo& language : qnf::kLanguages) {
    cbLanguage->addItem(Text(language.Name));
  }
  setTabOrder(cbUsingVeldrisWiFiDongle, cbLanguage);
}

void TfUpdate::cbLanguageChange() {
  const int picked = cbLanguage->currentIndex();
  if (picked < 0 || picked >= static_cast<int>(qnf::kLanguages.size())) return;
  const qnf::Language language = qnf::kLanguages[static_cast<std::size_t>(picked)].Id;
  if (language == qnf::CurrentLanguage()) return;
  UseWindowLanguage(language);
  Settings().SetWindowLanguage(language);
}

void TfUpdate::UseWindowLanguage(qnf::Language language) {
  qnf::UseLanguage(language);
  QtLanguage.Use(language);
  ShowTexts();
  LayOutControls();
}

void TfUpdate::ShowTexts() {
  for (const ControlDesign& row : kControls) {
    QWidget* widget = Widget(row.Id);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      button->setText(Text(Tr(row.Caption)));
    }
    // The title and the version are names, the same in every language.
    if (row.Kind == ControlKind::Label && row.Font == DesignFont::Title) {
      static_cast<QLabel*>(widget)->setText(Text(row.Caption));
    }
  }
  // Each caption names its box, on the box as well, so that the name never rests on how a reader
  // looks for a label.
  for (const CaptionDesign& captioned : kCaptions) {
    const std::string_view caption = Control(captioned.Caption).Caption;
    static_cast<QLabel*>(Widget(captioned.Caption))->setText(CaptionWithKey(caption));
    Widget(captioned.Names)->setAccessibleName(Text(CaptionName(Tr(caption))));
  }
  lbPrompt->setAccessibleName(Text(Tr(kStatusName)));
  lbConfirmation->setAccessibleName(Text(Tr(kConfirmationName)));
  // Qt on Linux names a list by its entry: what it is for goes into its description as well.
  cbLanguage->setAccessibleName(Text(Tr(kLanguageName)));
  cbLanguage->setAccessibleDescription(Text(Tr(kLanguageName)));
  cbLanguage->setCurrentIndex(ListIndex(qnf::CurrentLanguage()));
  PGMOpenDialog->setNameFilter(FirmwareFilter());
  // Qt's own title, which the dialog words once, when made, and never again.
  PGMOpenDialog->setWindowTitle(QFileDialog::tr("Open"));
}

void TfUpdate::LayOutControls() {
  // Labels, the dongle box and the language list sized to their texts.
  for (const ControlDesign& row : kControls) {
    const bool sized = row.Kind == ControlKind::Label || row.Kind == ControlKind::CheckBox ||
                       row.Kind == ControlKind::ComboBox;
    if (sized) Place(Widget(row.Id), row);
  }
  Buttons = LaidOutButtons(NeededWidth(btSelectPGMFile), NeededWidth(btPGMLoad),
                           NeededWidth(btVersion), kDesignDpi);
  SetGeometry(ePGMFileName, Buttons.FileBox);
  SetGeometry(btSelectPGMFile, Buttons.Browse);
  PlaceCommandButtons();
}

void TfUpdate::PlaceCommandButtons() {
  SetGeometry(btPGMLoad, MovedDown(Buttons.Update, ButtonsDown));
  SetGeometry(btVersion, MovedDown(Buttons.Version, ButtonsDown));
}

TfUpdate::~TfUpdate() {
  // The engine may still be reaching for the widgets; it ends before they go.
  EndCommandForGood();
}

void TfUpdate::ePGMFileNameChange() {
  FileNameChanged(Utf8(ePGMFileName->text()));
}

void TfUpdate::RunCommand(std::function<void()> command) {
  TWindowFrontEnd::RunCommand(std::move(command));
}

QString TfUpdate::LastTracePath() const {
  return QFile::decodeName(QByteArray::fromStdString(TWindowFrontEnd::LastTracePath().string()));
}

void TfUpdate::closeEvent(QCloseEvent* event) {
  if (CloseRequested()) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool TfUpdate::OnWindowThreadNow() const {
  return QThread::currentThread() == thread();
}

void TfUpdate::WakeWindowThread() {
  // Queued on this object, so a wake still waiting when the window goes is dropped with it.
  QMetaObject::invokeMethod(
      this, [this] { RunQueuedCalls(); }, Qt::QueuedConnection);
}

void TfUpdate::RunQueuedCalls() {
  // The rest after a timer, which comes after the input and the painting already waiting.
  if (Calls().RunSlice(kQueueSlice) == TCallQueue::SliceEnd::TimeUp) {
    QTimer::singleShot(0, this, [this] { RunQueuedCalls(); });
  }
}

bool TfUpdate::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  auto* button = qobject_cast<QPushButton*>(watched);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
  if (!button || !enter || others != Qt::NoModifier) return QWidget::eventFilter(watched, event);
  // Held down, Enter presses once, as Space does.
  if (!key->isAutoRepeat() && button->isEnabled()) button->click();
  return true;
}

void TfUpdate::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The person changed the colours: the window's face and the status line follow. Setting them
  // comes back here once more, and then changes nothing.
  if (event->type() == QEvent::PaletteChange && palette().color(QPalette::Window) != clBtnFace()) {
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, clBtnFace());
    setPalette(windowPalette);
  }
  if (event->type() == QEvent::PaletteChange && pbProgress) PaintStatusColor();
}

void TfUpdate::ApplyStatus(const std::string& text) {
  SetStatusText(Text(text));
}

void TfUpdate::ApplyStatusColor(qnf::StatusColor color) {
  ShownStatusColor = color;
  PaintStatusColor();
}

bool TfUpdate::HighContrast() {
  const QPalette colours = QApplication::palette();
  return IsHighContrast(RgbOf(colours.color(QPalette::Window)),
                        RgbOf(colours.color(QPalette::WindowText)));
}

void TfUpdate::PaintStatusColor() {
  // In high contrast the theme's colours win; the text says the outcome without the colour.
  const bool high = HighContrast();
  SetStatusColor(high ? QApplication::palette().color(QPalette::Window)
                      : ColourOf(ShownStatusColor));
  // Qt's own style draws the edges of the boxes and of the bar a shade darker than their window
  // colour, which on a black window is no edge at all: in high contrast that colour is the text's.
  for (QWidget* box :
       {static_cast<QWidget*>(ePGMFileName), static_cast<QWidget*>(eIPAddress),
        static_cast<QWidget*>(cbUsingVeldrisWiFiDongle), static_cast<QWidget*>(pbProgress)}) {
    QPalette edges;
    if (high) edges.setColor(QPalette::Window, QApplication::palette().color(QPalette::WindowText));
    box->setPalette(high ? edges : QPalette());
  }
}

void TfUpdate::Announce(const std::string& /*text*/) {
  // The text is the one the row showed last, already on screen.
  LastShownRow->Announce();
}

QWidget* TfUpdate::Widget(ControlId control) const {
  return findChild<QWidget*>(Text(Control(control).Name), Qt::FindDirectChildrenOnly);
}

void TfUpdate::SetControlEnabled(ControlId control, bool enabled) {
  if (QWidget* widget = Widget(control)) widget->setEnabled(enabled);
}

std::optional<ControlId> TfUpdate::FocusedControl() const {
  // The window's own focus, which it keeps while a box or another program has the keyboard.
  const QWidget* focus = focusWidget();
  if (!focus || focus->parentWidget() != this) return std::nullopt;
  for (const ControlDesign& row : kControls) {
    if (focus->objectName() == Text(row.Name)) return row.Id;
  }
  return std::nullopt;
}

void TfUpdate::FocusControl(ControlId control) {
  if (QWidget* widget = Widget(control)) widget->setFocus(Qt::OtherFocusReason);
}

void TfUpdate::ShowBox(BoxIcon icon, const std::string& title, const std::string& text,
                       const std::string& details) {
  QMessageBox box(icon == BoxIcon::Warning ? QMessageBox::Warning : QMessageBox::Critical,
                  Text(title), Text(text), QMessageBox::Ok, this);
  box.setDefaultButton(QMessageBox::Ok);
  // Behind "Show Details...", so that the box reads as it always did until asked for more.
  if (!details.empty()) {
    box.setDetailedText(Text(details));
    // Wide enough for the longest line, the trace's path, as far as the box may grow; a line
    // longer than that wraps, between words where it can, inside a path where it must: a line
    // cut at the box's edge is no use to anyone.
    if (auto* detailsText = box.findChild<QTextEdit*>()) {
      detailsText->setLineWrapMode(QTextEdit::WidgetWidth);
      detailsText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      const QFontMetrics metrics(detailsText->font());
      int widest = 0;
      for (const QString& line : Text(details).split('\n')) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
      }
      const int frame = 2 * detailsText->frameWidth() +
                        2 * static_cast<int>(detailsText->document()->documentMargin()) +
                        detailsText->verticalScrollBar()->sizeHint().width();
      detailsText->setMinimumWidth(std::min(widest + frame, BoxRoom(box)));
    }
    // Enter closes the box, as before the details were opened: the details button, once
    // clicked, would otherwise take Enter for itself.
    for (QPushButton* button : box.findChildren<QPushButton*>()) {
      if (button != box.button(QMessageBox::Ok)) button->setAutoDefault(false);
    }
  }
  box.exec();
}

void TfUpdate::ApplyProgress(const std::optional<ProgressView>& view) {
  if (!view) {
    pbProgress->hide();
    return;
  }
  pbProgress->show();
  // Named and described before its value moves, and each set only when it changes: each is an
  // event to a screen reader.
  const QString name = Text(ProgressName(*view));
  const QString text = Text(view->Text);
  if (pbProgress->accessibleName() != name) pbProgress->setAccessibleName(name);
  if (pbProgress->accessibleDescription() != text) pbProgress->setAccessibleDescription(text);
  pbProgress->setFormat(text);
  // In percent of the whole update, as its text says, which is also what a screen reader reads.
  pbProgress->setRange(0, 100);
  pbProgress->setValue(view->Percent());
}

bool TfUpdate::AskYesNo(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, Text(title), Text(text),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void TfUpdate::ApplyConfirmation(const std::string& text) {
  lbConfirmation->ShowText(Text(text));
  LastShownRow = lbConfirmation;
  lbConfirmation->setVisible(!text.empty());
  // Shown, the row takes its lines and the buttons move below it; hidden, they go back.
  // Its lines measured as the label wraps and paints them.
  const QString lines = QStringList(kGuideLines, "Xg").join('\n');
  const GuideLayout guide = LaidOutGuide(
      lbConfirmation->fontMetrics().boundingRect(QRect(), Qt::AlignCenter, lines).height(),
      kDesignDpi);
  ButtonsDown = text.empty() ? 0 : guide.ButtonsDown;
  SetGeometry(lbConfirmation, guide.Row);
  PlaceCommandButtons();
}

void TfUpdate::AskForAttention() {
  // Does nothing for the window in front, as the system's own rule has it.
  QApplication::alert(this);
}

void TfUpdate::ApplyBusy(bool busy) {
  if (busy) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
  }
}

std::optional<std::string> TfUpdate::AskForImage(const std::string& last,
                                                 const std::string& folder) {
  if (!last.empty()) {
    PGMOpenDialog->selectFile(Text(last));
  } else if (!folder.empty()) {
    PGMOpenDialog->setDirectory(Text(folder));
  }
  if (PGMOpenDialog->exec() != QDialog::Accepted || PGMOpenDialog->selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return Utf8(PGMOpenDialog->selectedFiles().constFirst());
}

std::string TfUpdate::DocumentsFolder() const {
  return Utf8(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

void TfUpdate::SetEditText(ControlId edit, const std::string& text) {
  if (auto* box = qobject_cast<QLineEdit*>(Widget(edit))) box->setText(Text(text));
}

void TfUpdate::SetTicked(ControlId checkBox, bool ticked) {
  if (auto* box = qobject_cast<QCheckBox*>(Widget(checkBox))) box->setChecked(ticked);
}

std::string TfUpdate::ProgramTitle() const {
  return ApplicationTitle(Utf8(QCoreApplication::applicationFilePath()));
}

void TfUpdate::CloseWindow() {
  close();
}

void TfUpdate::SetStatusText(const QString& text) {
  lbPrompt->ShowText(text);
  LastShownRow = lbPrompt;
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
  return Text(qnf::window::ApplicationTitle(Utf8(executablePath)));
}

QString StandardErrorText(const QString& message) {
  return Text(qnf::StandardErrorText(Utf8(message)));
}
