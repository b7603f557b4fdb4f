/*
 * Tests the window by itself, with no simulated controller: its layout, file dialog, error boxes
 * and the running of commands. Dialogs and boxes block the call that opens them, so whatever
 * answers them, a polling timer or a MessageBoxCatcher, has to be in place first. Commands run on
 * a thread of their own; a test waits for the window to be idle before it reads what a command
 * left behind. The tests of the error caption and text need no window and call plain functions.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "shell/uMainForm.h"
#include "support/CommandWait.h"
#include "support/MessageBoxCatcher.h"
#include "transport/ComPort.h"
#include "window/WindowLayout.h"

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Window = std::make_unique<TfUpdate>();
    Window->show();
  }

  // Answers the file dialog once it shows: with a file name, or Cancel when empty.
  void AnswerDialogWith(const QString& fileName) {
    // Has to be called before the click that opens the dialog, since that click returns only once
    // the dialog is closed. The timer then fires from within the dialog's own event loop, and
    // being a child of the window it goes with it if the dialog never shows.
    auto* timer = new QTimer(Window.get());
    QObject::connect(timer, &QTimer::timeout, Window.get(), [this, timer, fileName] {
      QFileDialog* dialog = Window->PGMOpenDialog;
      if (!dialog->isVisible()) return;
      // The timer is stopped before the dialog is answered, so it cannot fire again meanwhile. It
      // is deleted later, not here, because this lambda belongs to its connection and is still
      // running.
      timer->deleteLater();
      timer->stop();
      if (fileName.isEmpty()) {
        dialog->reject();
      } else {
        // Typed into the dialog's name box, as a user names a file that need not exist.
        dialog->setDirectory(QFileInfo(fileName).path());
        // "fileNameEdit" is the object name Qt gives the name box in its own file dialog; a native
        // system dialog has no such child to find.
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QFileInfo(fileName).fileName());
        // QFileDialog makes accept() protected, while QDialog has it public. The call through the
        // base is still virtual, so the file dialog's own checks and its default suffix apply.
        static_cast<QDialog*>(dialog)->accept();
      }
    });
    timer->start(5);
  }

  std::unique_ptr<TfUpdate> Window;
};

TEST_F(WindowTest, NeverSmallerThanDesignedAndWithItsIcon) {
  EXPECT_EQ(Window->minimumSize(), QSize(510, 261));
  // Asks for less than the minimum in both directions; the size must come back as the minimum.
  Window->resize(300, 150);
  EXPECT_EQ(Window->size(), QSize(510, 261)) << "no control is ever cut off";
  EXPECT_FALSE(Window->windowIcon().isNull());
  EXPECT_FALSE(Window->windowIcon().pixmap(32, 32).isNull());
}

TEST_F(WindowTest, ControlsStartWhereAndAsTheDesignPutsThem) {
  struct Control {
    QWidget* widget;
    const char* name;
    bool enabled;
    QString text;
    QRect geometry;  // x, y, width, height
  };
  // The table gives each control's designed place. The checks below hold it exactly only for
  // controls whose size does not follow their text.
  TfUpdate& w = *Window;
  // clang-format off
  const Control controls[] = {
      {.widget = w.Label2,                   .name = "Label2",                   .enabled = true,
       .text = "Quenlor - WiFi", .geometry = {80, 10, 347, 25}},
      {.widget = w.Label4,                   .name = "Label4",                   .enabled = true,
       .text = "Ver. 1.89", .geometry = {214, 40, 79, 25}},
      {.widget = w.Label1,                   .name = "Label1",                   .enabled = true,
       .text = "&Firmware File:", .geometry = {32, 80, 67, 13}},
      {.widget = w.ePGMFileName,             .name = "ePGMFileName",             .enabled = true,
       .text = "", .geometry = {98, 76, 291, 21}},
      {.widget = w.btSelectPGMFile,          .name = "btSelectPGMFile",          .enabled = true,
       .text = "&Browse", .geometry = {395, 74, 69, 25}},
      {.widget = w.Label3,                   .name = "Label3",                   .enabled = true,
       .text = "&IP Address:", .geometry = {32, 119, 56, 13}},
      {.widget = w.eIPAddress,               .name = "eIPAddress",               .enabled = true,
       .text = QString::fromUtf8(kDefaultControllerAddress.data()), .geometry = {98, 116, 291, 21}},
      {.widget = w.cbUsingVeldrisWiFiDongle, .name = "cbUsingVeldrisWiFiDongle", .enabled = true,
       .text = "Using Veldris Wi-Fi Dongle", .geometry = {98, 151, 183, 17}},
      {.widget = w.lbPrompt,                 .name = "lbPrompt",                 .enabled = true,
       .text = "", .geometry = {8, 174, 494, 21}},
      {.widget = w.btPGMLoad,                .name = "btPGMLoad",                .enabled = false,
       .text = "&Update", .geometry = {152, 217, 75, 25}},
      {.widget = w.btVersion,                .name = "btVersion",                .enabled = true,
       .text = "MC &Version", .geometry = {258, 217, 75, 25}},
  };
  // clang-format on
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.widget->objectName(), c.name);
    // lbPrompt is a QLabel too, but a status line of fixed size, so it is left to the exact
    // comparison at the end of the chain.
    if (auto* label = qobject_cast<QLabel*>(c.widget); label && label != w.lbPrompt) {
      // Labels fit their text: as designed, or wider where a substitute font runs wider; a
      // title keeps its centre, a caption ends short of the box it names.
      EXPECT_EQ(label->y(), c.geometry.y());
      EXPECT_GE(label->height(), c.geometry.height());
      EXPECT_GE(label->width(), label->sizeHint().width()) << "never clipped";
      if (label->alignment() & Qt::AlignHCenter) {
        // Both titles are centred on x = 253: QRect takes the middle of the first and last pixel,
        // (80 + 426) / 2 for Label2 and (214 + 292) / 2 for Label4. A wider font may move their
        // edges but not this middle.
        EXPECT_EQ(label->geometry().center().x(), c.geometry.center().x());
        EXPECT_GE(label->width(), c.geometry.width());
      } else {
        const QWidget* named = label == w.Label1 ? w.ePGMFileName : w.eIPAddress;
        // The designed place cannot be compared here: Label1's 32 + 67 ends at 99, while its box
        // starts at 98. What has to hold is the gap, with right() being the last pixel inside the
        // label.
        EXPECT_LT(label->geometry().right(), named->x() - qnf::window::kCaptionGap);
      }
    } else if (c.widget == w.cbUsingVeldrisWiFiDongle) {
      EXPECT_EQ(c.widget->pos(), c.geometry.topLeft());
      // The tick box may grow to the right and downwards to fit its text, but its top left corner
      // stays where it was designed.
      EXPECT_GE(c.widget->width(), std::max(c.geometry.width(), c.widget->sizeHint().width()));
      EXPECT_GE(c.widget->height(), c.geometry.height());
    } else {
      EXPECT_EQ(c.widget->geometry(), c.geometry);
    }
    EXPECT_EQ(c.widget->isEnabled(), c.enabled);
    QString text;
    // Each control in the table matches one of these three casts, so one of them sets the text and
    // the others leave it alone.
    if (auto* label = qobject_cast<QLabel*>(c.widget)) text = label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) text = edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(c.widget)) text = button->text();
    EXPECT_EQ(text, c.text);
  }
  EXPECT_EQ(w.windowTitle(), "Quenlor - WiFi");
  EXPECT_FALSE(w.cbUsingVeldrisWiFiDongle->isChecked());
  EXPECT_EQ(w.StatusColor(), clBtnFace());
  EXPECT_TRUE(w.lbPrompt->autoFillBackground());
  EXPECT_FALSE(w.lbPrompt->wordWrap());
  EXPECT_EQ(w.lbPrompt->alignment(), Qt::AlignHCenter | Qt::AlignTop);
  EXPECT_EQ(w.Label2->font().pixelSize(), 21);
  EXPECT_EQ(w.lbPrompt->font().pixelSize(), 13);
  EXPECT_EQ(w.ePGMFileName->font().pixelSize(), 11);
  EXPECT_EQ(w.Label2->font().family(), "MS Sans Serif");
  EXPECT_EQ(w.ePGMFileName->font().family(), "Tahoma");
  EXPECT_FALSE(w.btPGMLoad->isDefault() || w.btVersion->isDefault() ||
               w.btSelectPGMFile->isDefault());
}

TEST_F(WindowTest, TabOrderFollowsTheDesign) {
  TfUpdate& w = *Window;
  const QList<QWidget*> expected{w.ePGMFileName, w.btSelectPGMFile, w.eIPAddress,
                                 w.btPGMLoad,    w.btVersion,       w.cbUsingVeldrisWiFiDongle,
                                 w.cbLanguage};
  QList<QWidget*> chain;
  QWidget* widget = w.ePGMFileName;
  do {
    // Looks at the focus policy and not at whether the control is enabled, so btPGMLoad is listed
    // although it is disabled while the file box is empty. Labels and other widgets that Tab does
    // not stop at are passed over.
    if (widget->focusPolicy() & Qt::TabFocus) chain << widget;
    // The focus chain is a ring, so the walk ends when it is back at the file box; the limit of 20
    // keeps a wrong chain from filling the list without end.
    widget = widget->nextInFocusChain();
  } while (widget != w.ePGMFileName && chain.size() < 20);
  EXPECT_EQ(chain, expected);
}

TEST_F(WindowTest, UpdateIsEnabledExactlyWhenTheFileBoxHasText) {
  TfUpdate& w = *Window;
  struct Step {
    QString text;
    bool enabled;
  };
  // The steps go from empty to filled and back, so the button has to follow in both directions.
  // Three spaces count as text, because the content is not trimmed.
  for (const Step& step : {Step{"a", true}, Step{"", false}, Step{"   ", true},
                           Step{"C:/fw/x.QNF", true}, Step{"", false}}) {
    w.ePGMFileName->setText(step.text);
    EXPECT_EQ(w.btPGMLoad->isEnabled(), step.enabled) << step.text.toStdString();
  }
}

TEST_F(WindowTest, BrowseCancelLeavesTheFileBoxAsItWas) {
  TfUpdate& w = *Window;
  w.ePGMFileName->setText("typed by hand");
  // An empty name makes the helper press Cancel.
  AnswerDialogWith({});
  w.btSelectPGMFile->click();
  EXPECT_EQ(w.ePGMFileName->text().toStdString(), "typed by hand") << "nothing chosen yet";
  EXPECT_TRUE(w.btPGMLoad->isEnabled());

  // The name has no suffix and no such file is created: the dialog has to accept it all the same
  // and add ".QNF".
  const QString chosen = QDir::temp().filePath("controller-image");
  AnswerDialogWith(chosen);
  w.btSelectPGMFile->click();
  EXPECT_EQ(w.ePGMFileName->text(), chosen + ".QNF") << "the default suffix is added";
  EXPECT_TRUE(w.btPGMLoad->isEnabled());

  // By now the dialog remembers an accepted file, and a Cancel must not bring that older choice
  // back into the box.
  w.ePGMFileName->setText("typed again");
  AnswerDialogWith({});
  w.btSelectPGMFile->click();
  EXPECT_EQ(w.ePGMFileName->text().toStdString(), "typed again") << "after an earlier choice";
  EXPECT_TRUE(w.btPGMLoad->isEnabled());
}

// The system's own choice would be the folder the program was started in, which on Windows is
// where it is installed.
TEST_F(WindowTest, BrowseFirstOpensInTheDocumentsFolderThenWhereTheLastChoiceWas) {
  TfUpdate& w = *Window;
  QString opened;
  const auto noteFolderAndCancel = [&] {
    auto* timer = new QTimer(Window.get());
    // The timer is captured by value because the variable belongs to the helper, which has
    // returned by the time it fires. The rest is captured by reference and is still alive, as the
    // dialog is opened from within the test.
    QObject::connect(timer, &QTimer::timeout, Window.get(), [&, timer] {
      if (!w.PGMOpenDialog->isVisible()) return;
      timer->deleteLater();
      timer->stop();
      // Read while the dialog is still open, before the Cancel closes it.
      opened = w.PGMOpenDialog->directory().absolutePath();
      w.PGMOpenDialog->reject();
    });
    timer->start(5);
  };
  // The order matters: the fresh window's first opening must show the documents folder, and only
  // then is a file accepted elsewhere to move the next opening there.
  noteFolderAndCancel();
  w.btSelectPGMFile->click();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  ASSERT_FALSE(documents.isEmpty());
  EXPECT_EQ(opened, QDir(documents).absolutePath());

  const QString chosen = QDir::temp().filePath("controller-image.QNF");
  AnswerDialogWith(chosen);
  w.btSelectPGMFile->click();
  noteFolderAndCancel();
  w.btSelectPGMFile->click();
  EXPECT_EQ(opened, QDir::temp().absolutePath());
}

TEST_F(WindowTest, TheDialogOffersOnlyFirmwareFiles) {
  QFileDialog& dialog = *Window->PGMOpenDialog;
  EXPECT_EQ(dialog.nameFilters().size(), 1);
  EXPECT_TRUE(
      dialog.nameFilters().constFirst().startsWith("Motot Controller Firmware File[*.QNF]"));
  EXPECT_EQ(dialog.defaultSuffix(), "QNF");
  // AnyFile lets a name through that has no file behind it, which the browse test above relies on.
  EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
}

TEST_F(WindowTest, DisableAndEnableLeaveTheAddressAndDongleUsable) {
  TfUpdate& w = *Window;
  // Run with an empty and a filled file box, because enabling again must not simply switch Update
  // on: it has to come back only when there is a file name.
  for (const QString& file : {QString(), QString("fw.QNF")}) {
    w.ePGMFileName->setText(file);
    w.DisableControls();
    EXPECT_FALSE(w.btPGMLoad->isEnabled());
    EXPECT_FALSE(w.btVersion->isEnabled());
    EXPECT_FALSE(w.btSelectPGMFile->isEnabled());
    EXPECT_FALSE(w.ePGMFileName->isEnabled());
    EXPECT_TRUE(w.eIPAddress->isEnabled());
    EXPECT_TRUE(w.cbUsingVeldrisWiFiDongle->isEnabled());
    w.EnableControls();
    EXPECT_EQ(w.btPGMLoad->isEnabled(), !file.isEmpty());
    EXPECT_TRUE(w.btVersion->isEnabled());
    EXPECT_TRUE(w.btSelectPGMFile->isEnabled());
    EXPECT_TRUE(w.ePGMFileName->isEnabled());
  }
}

TEST_F(WindowTest, ErrorBoxHasTitleIconAndOneOkButton) {
  MessageBoxCatcher catcher;
  // The second argument is the detail text, empty here. The catcher has to exist before this call,
  // or the box would wait for a person.
  Window->ShowErrorBox("File open error.", "");
  ASSERT_EQ(catcher.boxes().size(), 1u);
  const CapturedBox& box = catcher.boxes()[0];
  EXPECT_EQ(box.title, "Error");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.text, "File open error.");
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
}

// A path cut at the box's edge is of no use, and once the details are open Enter still closes
// the box rather than folding them away again.
TEST_F(WindowTest, AnOpenedBoxShowsItsDetailsWholeAndEnterStillClosesIt) {
  MessageBoxCatcher catcher;
  const QString path = "/home/ana/.local/state/Quenlor/WiFiUpdate/traces/20261216-1716.log";
  bool checked = false;
  // Runs while the box is open. An ASSERT in here leaves only the lambda, so `checked`, set at its
  // very end, is what tells the test that all the steps were reached.
  catcher.whileOpen = [&](const CapturedBox& captured) {
    QMessageBox* box = captured.box;
    QPushButton* details = nullptr;
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
      // Found by its role, since Qt changes the caption of the details button as it opens and
      // closes them, and OK has another role.
      if (box->buttonRole(button) == QMessageBox::ActionRole) details = button;
    }
    ASSERT_NE(details, nullptr);
    details->click();
    // Lets the box lay itself out with the details open before anything is measured.
    QCoreApplication::processEvents();
    auto* text = box->findChild<QTextEdit*>();
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->isVisible());
    const int line = text->fontMetrics().horizontalAdvance("The trace of this command: " + path);
    // The document keeps a margin on the left and on the right, so the viewport needs the text's
    // width plus twice that margin.
    const int margins = 2 * static_cast<int>(text->document()->documentMargin());
    EXPECT_GE(text->viewport()->width(), line + margins) << "the longest line shows whole";
    // The key goes to the details button itself, where Enter would otherwise fold the details
    // away; the box has to take it as OK.
    QTest::keyClick(details, Qt::Key_Return);
    EXPECT_FALSE(box->isVisible()) << "Enter closed the box";
    EXPECT_EQ(box->clickedButton(), box->button(QMessageBox::Ok));
    checked = true;
  };
  Window->ShowErrorBox("Firmware update failed. Cycle power to motor controller and try again!",
                       "MCU 1, block 3 of 4 (image offset 0xC80): no reply within 2 s.\n\n"
                       "The trace of this command: " +
                           path.toStdString());
  EXPECT_TRUE(checked);
}

// Disabling the controls moves the focus on, to the address or the dongle box; afterwards it is
// on the button that started the command, so that a Space meant for it does not tick the dongle.
TEST_F(WindowTest, AfterACommandTheFocusIsBackOnTheButtonThatStartedIt) {
  MessageBoxCatcher catcher;
  TfUpdate& w = *Window;
  QApplication::setActiveWindow(&w);
  // A file that does not exist ends the command early with an error box, so no controller is
  // needed.
  w.ePGMFileName->setText(QDir::temp().filePath("no-such-image.QNF"));
  // The focus starts on a control that the command will disable, so it is forced to move and has
  // to be brought to the button on purpose afterwards.
  w.ePGMFileName->setFocus();
  // Alt+U is the access key of "&Update". Qt animates a click made by an access key, so the
  // command starts only after further events have run, which is why the loop below waits up to 2 s
  // for Busy().
  QTest::keyClick(&w, Qt::Key_U, Qt::AltModifier);
  QElapsedTimer started;
  started.start();
  while (!w.Busy() && started.elapsed() < 2000) QCoreApplication::processEvents();
  ASSERT_TRUE(w.Busy());
  EXPECT_TRUE(w.focusWidget() == w.eIPAddress || w.focusWidget() == w.cbUsingVeldrisWiFiDongle)
      << "moved on to a control that stays enabled";
  ASSERT_TRUE(WaitUntilIdle(w));
  EXPECT_EQ(catcher.texts(), QStringList{"File open error."});
  EXPECT_EQ(w.focusWidget(), w.btPGMLoad);
}

TEST(StandardErrorForm, CaptionComesFromTheExecutableName) {
  struct Case {
    const char* path;
    const char* title;
  };
  // The folder is dropped, the name is cut at its first dot, and the letters after the first
  // become small: "QuenlorWiFi.exe" gives "Quenlorwifi". The first letter is kept as it is, so
  // "my.Tool.bin" gives "my" and not "My".
  for (const Case c :
       {Case{"/opt/tool/WiFiUpdate", "Wifiupdate"}, Case{"C:/Tools/QuenlorWiFi.exe", "Quenlorwifi"},
        Case{"/usr/bin/my.Tool.bin", "my"}, Case{"/x/a", "a"}}) {
    EXPECT_EQ(ApplicationTitle(c.path), c.title) << c.path;
  }
}

TEST(StandardErrorForm, AFullStopIsAddedAfterCharactersAboveIt) {
  struct Case {
    const char* message;
    const char* shown;
  };
  // What decides is the last character's code compared with that of the full stop, 0x2E. "/" is
  // 0x2F and gets one, as letters do; "!" (0x21) and ")" (0x29) lie below and do not, nor does a
  // full stop itself. An empty message stays empty.
  for (const Case c :
       {Case{"Connection refused", "Connection refused."},
        Case{"'$G3' is not a valid integer value", "'$G3' is not a valid integer value."},
        Case{"Done.", "Done."}, Case{"Why!", "Why!"}, Case{"(x)", "(x)"}, Case{"path/", "path/."},
        Case{"", ""}}) {
    EXPECT_EQ(StandardErrorText(c.message), c.shown) << c.message;
  }
}

TEST_F(WindowTest, AnErrorInACommandEndsInTheStandardErrorBox) {
  MessageBoxCatcher catcher;
  Window->SetStatusText("Trying to connect to a motor controller ...");
  std::thread::id ranOn;
  // RunCommand returns while the command is still running on its thread, so ranOn may be read only
  // after the wait for idle. The exception is thrown on that thread and has to reach the window's
  // as a box.
  Window->RunCommand([&] {
    ranOn = std::this_thread::get_id();
    throw std::runtime_error("Host not found");
  });
  ASSERT_TRUE(WaitUntilIdle(*Window));
  EXPECT_NE(ranOn, std::this_thread::get_id()) << "commands run off the window's thread";
  ASSERT_EQ(catcher.boxes().size(), 1u);
  const CapturedBox& box = catcher.boxes()[0];
  // The title is the one made from the executable's name, not the "Error" that ShowErrorBox uses.
  EXPECT_EQ(box.title, ApplicationTitle(QCoreApplication::applicationFilePath()));
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.text, "Host not found.");
  EXPECT_EQ(Window->StatusText(), "") << "the command's last text no longer holds";
  bool ranAgain = false;
  // A command that failed must not leave the window busy, or this second one would be ignored, as
  // the next test shows for a running command.
  Window->RunCommand([&] { ranAgain = true; });
  ASSERT_TRUE(WaitUntilIdle(*Window));
  EXPECT_TRUE(ranAgain) << "the window stays usable";
}

TEST_F(WindowTest, WhileACommandRunsTheWindowPaintsAndIgnoresOtherCommands) {
  MessageBoxCatcher catcher;
  // Atomic because the window's thread sets it while the command's thread polls it. The plain
  // counters are read only after the command has ended.
  std::atomic<bool> release{false};
  int outer = 0, inner = 0;
  Window->RunCommand([&] {
    ++outer;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // Busy as soon as RunCommand returns, whether or not the new thread has got going yet.
  EXPECT_TRUE(Window->Busy());
  EXPECT_EQ(Window->cursor().shape(), Qt::BusyCursor);
  // The texts of one command stay in one language.
  EXPECT_FALSE(Window->cbLanguage->isEnabled());
  // Dropped, not queued: `inner` has to be still 0 after the first command has ended.
  Window->RunCommand([&] { ++inner; });
  Window->btSelectPGMFile->click();  // would open the dialog if it were not ignored
  // The window's own events go on meanwhile: a timer fires, the address box takes typing.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);
  // Counted ticks, not elapsed time: a loaded machine may starve this thread for a while.
  QElapsedTimer elapsed;
  elapsed.start();
  // Ten ticks of 5 ms take about 50 ms; the 20 s limit only ends the loop if the timer never
  // fires.
  while (ticks < 10 && elapsed.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  Window->eIPAddress->setText("127.0.0.2");
  EXPECT_EQ(Window->ControllerAddress(), "127.0.0.2");
  EXPECT_GE(ticks, 10);
  EXPECT_TRUE(Window->Busy()) << "the command still runs while the window ticks";
  EXPECT_FALSE(Window->PGMOpenDialog->isVisible());
  // Nothing above may leave the test early, which is why only EXPECTs stand between the start and
  // here. The command would otherwise go on polling a local variable that is gone.
  release = true;
  ASSERT_TRUE(WaitUntilIdle(*Window));
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 0);
  EXPECT_NE(Window->cursor().shape(), Qt::BusyCursor);
  EXPECT_TRUE(Window->cbLanguage->isEnabled());
  EXPECT_TRUE(catcher.boxes().empty());
}

}  // namespace
