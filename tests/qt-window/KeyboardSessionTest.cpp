// A person's first session with the keyboard alone, against the simulator on loopback: key events
// only, from the focus the window starts with to the version read from the status line, as a
// screen reader reads it.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <chrono>

#include "qt-window/support/ControllerFixture.h"
#include "support/ImageFiles.h"

namespace {

// The one-MCU type-1 profile of controller code 0x1A: five blocks from 0x200 of a 0x5000-byte
// image, whose model byte at offset 2 is that controller's.
constexpr std::size_t kFileLength = 0x5000;
constexpr std::size_t kStart = 0x200;
constexpr std::size_t kIdAddress = 2;

using KeyboardSessionTest = ControllerFixture;

TEST_F(KeyboardSessionTest, AFirstSessionWithTheKeyboardAlone) {
  auto config = Model1AController();
  // Turned off and on by the person at once after the update, back with the new version.
  config.PowerCycleAfterUpdate =
      qnf::sim::PowerCycle{std::chrono::milliseconds(0), std::chrono::milliseconds(50), true,
                           qnf::sim::VersionReplyFor("010426")};
  StartController(config);
  ImageFiles images;
  const QString image = QString::fromStdString(
      images.Write("image.QNF", MostlyErasedImage(kFileLength, kStart, 5 * 16, kIdAddress, 0x02)));
  TfUpdate& w = *Window;
  QApplication::setActiveWindow(&w);
  const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), k, modifiers);
  };
  const auto type = [&](const QString& text) {
    QTest::keyClicks(QApplication::focusWidget(), text);
  };
  // What a screen reader reads from the status line.
  const auto status = [&] {
    return QAccessible::queryAccessibleInterface(w.lbPrompt)->text(QAccessible::Value);
  };
  // Every box closed with a key, Escape or Enter in turn, as the person would.
  int boxKeys = 0;
  Boxes.whileOpen = [&](const CapturedBox& captured) {
    QMessageBox* box = captured.box;
    const Qt::Key close = boxKeys++ % 2 == 0 ? Qt::Key_Escape : Qt::Key_Return;
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, close);
    EXPECT_FALSE(box->isVisible()) << "closed by its key";
  };

  ASSERT_EQ(QApplication::focusWidget(), w.ePGMFileName) << "the window starts in the file box";
  // A slip of the finger first: the box that tells of it is closed with Escape.
  type(image + "x");
  key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w.btSelectPGMFile);
  key(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), w.eIPAddress);
  // Tabbed into, the box's old text is selected and typing replaces it.
  type("127.0.0.1");
  EXPECT_EQ(w.ControllerAddress(), "127.0.0.1");
  key(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), w.btPGMLoad);
  key(Qt::Key_Return);
  ASSERT_TRUE(WaitUntilIdle(w));
  EXPECT_EQ(Boxes.texts(), QStringList{"File open error."});
  EXPECT_EQ(boxKeys, 1);
  // The box gone, the desktop gives the window the keyboard back (here no window manager does).
  QApplication::setActiveWindow(&w);
  EXPECT_EQ(QApplication::focusWidget(), w.btPGMLoad) << "back where the person was";

  // The name put right, the dongle box left as the controller wants it, Update by its mnemonic.
  key(Qt::Key_F, Qt::AltModifier);
  ASSERT_EQ(QApplication::focusWidget(), w.ePGMFileName);
  type(image);
  EXPECT_EQ(w.FirmwareFileName(), image.toStdString()) << "the old name was selected, replaced";
  key(Qt::Key_U, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Busy(); })) << "a mnemonic clicks a moment later";
  ASSERT_TRUE(WaitUntilIdle(w));
  EXPECT_EQ(status(), "Update Complete. Turn off power.");
  EXPECT_EQ(Boxes.boxes().size(), 1u) << Boxes.texts().join("|").toStdString();
  EXPECT_EQ(Sim->Mcu(1).Finishes, 1u);

  // The power cycle's moment, then the version.
  QTest::qWait(200);
  key(Qt::Key_V, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Busy(); }));
  ASSERT_TRUE(WaitUntilIdle(w));
  EXPECT_EQ(status(), "1.4.26");
  EXPECT_EQ(QApplication::focusWidget(), w.btVersion);
}

}  // namespace
