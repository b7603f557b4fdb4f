/*
 * Clicks the version button of the real window against a simulated controller and checks both what
 * the user sees and what the controller heard. Each test starts a controller with a chosen
 * configuration, clicks, then looks at the status line, the message boxes collected in Boxes or
 * the simulator's record of commands. A click first detects the controller and, if that finds a
 * running application, sends the version request itself. Detection already uses one Version
 * command, so a fault meant for the request has to name the second occurrence.
 */
#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <string>
#include <system_error>

#include "support/ControllerFixture.h"

namespace {

using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;
using qnf::sim::Fault;
using qnf::sim::FaultAction;

using VersionQueryTest = ControllerFixture;

// The first two pairs are converted from hexadecimal to decimal and the third is copied as
// received: "031A05" gives 3, then 1A = 26, then "05" untouched, hence "3.26.05". The rows ending
// in 3C and 3c show that the copied pair keeps its case.
TEST_F(VersionQueryTest, ShowsTheVersionTextOfEachReply) {
  struct Case {
    const char* digits;
    bool echo;
    const char* shown;
  };
  // The last row splits its literal because a hex escape swallows every hex digit that follows:
  // "\xE95" would be one out-of-range character instead of a byte and a "5".
  const Case cases[] = {
      {"031A05", false, "3.26.05"},
      {"0A2B3C", false, "10.43.3C"},
      {"0a2b3c", false, "10.43.3c"},
      {"FFFFFF", false, "255.255.FF"},
      {"000000", false, "0.0.00"},
      {"031A05", true, "3.26.05"},
      // A byte beyond ASCII is a character of its own, not the start of a broken UTF-8 sequence.
      {"031A\xE9"
       "5",
       false, "3.26.\u00E95"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.digits) + (c.echo ? " echo" : ""));
    auto config = QuickController();
    config.VersionReply = qnf::sim::VersionReplyFor(c.digits);
    config.VersionReply.front() = '\x7F';  // bytes 0 and 7 play no part
    config.VersionReply.back() = '\0';
    config.Echo = c.echo;
    StartController(config);
    ASSERT_TRUE(Click(Window->btVersion));
    EXPECT_EQ(Window->StatusText(), QString::fromUtf8(c.shown));
    // The count has to start afresh with each StartController, or the second round would already
    // find four.
    EXPECT_EQ(CountOf(CommandKind::Version), 2u) << "one for detection, one for the query";
    EXPECT_EQ(Kinds().back(), CommandKind::Version);
    EXPECT_FALSE(UDPPort.Enabled());
  }
  EXPECT_TRUE(Boxes.boxes().empty());
}

// Detection alone settles this case: Identify finds the boot loader, and the click ends with a
// neutral status message instead of a version request.
TEST_F(VersionQueryTest, ABootLoaderIsNotAskedForItsVersion) {
  auto config = QuickController();
  config.Mode = ControllerMode::BootLoader;
  StartController(config);
  ASSERT_TRUE(Click(Window->btVersion));
  EXPECT_EQ(Status(), "Version information is not available, but MC is ready for updating.");
  EXPECT_EQ(Kinds().back(), CommandKind::Identify) << "nothing follows detection";
  EXPECT_EQ(Window->StatusColor(), clBtnFace());
}

TEST_F(VersionQueryTest, AnyOtherReplyLengthIsReportedWithAnEmptyStatusLine) {
  struct Case {
    const char* name;
    bool echo;
    Fault fault;
  };
  // Occurrence 2 lets detection's probe through and hits only the request. Parameter 1 makes the
  // eight-byte reply nine bytes long; with the echo on and the reply dropped, all that comes back
  // is the request itself.
  const Case cases[] = {
      {"nine bytes", false, {CommandKind::Version, 2, FaultAction::WrongLength, 1}},
      {"only the echo", true, {CommandKind::Version, 2, FaultAction::NoReply, 0}},
      {"nothing", false, {CommandKind::Version, 2, FaultAction::NoReply, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = QuickController();
    config.Echo = c.echo;
    config.Faults = {c.fault};
    StartController(config);
    // With text left over from before, an empty line later proves that the click cleared it.
    Window->SetStatusText("old text");
    // "unset" tells a box that never opened from one that opened over an empty status line.
    std::string statusWhileBox = "unset";
    Boxes.whileOpen = [&](const CapturedBox&) { statusWhileBox = Status(); };
    ASSERT_TRUE(Click(Window->btVersion));
    EXPECT_EQ(statusWhileBox, "");
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(CountOf(CommandKind::Version), 2u) << "detection's probe and the request";
    EXPECT_TRUE(Window->btVersion->isEnabled());
  }
  // The boxes are not cleared between rounds, so one from each of the three cases has piled up
  // here.
  ASSERT_EQ(Boxes.boxes().size(), 3u);
  for (const CapturedBox& box : Boxes.boxes()) {
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text, "The motor controller did not answer the version request.");
  }
}

TEST_F(VersionQueryTest, APairThatIsNotHexadecimalEndsInTheStandardErrorBox) {
  // The offending bytes come from the controller: shown one character per byte, a NUL included.
  struct Case {
    std::string digits;
    QString shown;
  };
  // Conversion stops at the first bad pair, which is the one quoted. The second row gives its
  // length, 6, because the string would otherwise end at the NUL, and splits the literal because
  // "\00340" would start with the octal escape \003.
  const Case cases[] = {
      {"G30340", "'$G3' is not a valid integer value."},
      {std::string("\xE9\0"
                   "0340",
                   6),
       QString("'$") + QChar(0xE9) + QChar(0) + "' is not a valid integer value."},
  };
  for (const Case& c : cases) {
    auto config = QuickController();
    config.VersionReply = qnf::sim::VersionReplyFor(c.digits);
    StartController(config);
    // The programming button is enabled only while a file is named, so without this the check of
    // btPGMLoad below would fail.
    Window->ePGMFileName->setText("image.QNF");
    ASSERT_TRUE(Click(Window->btVersion));
    ASSERT_EQ(Boxes.boxes().size(), 1u);
    EXPECT_EQ(Boxes.boxes()[0].title.toStdString(), StandardErrorTitle());
    EXPECT_EQ(Boxes.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(Boxes.boxes()[0].text, c.shown);
    EXPECT_EQ(Status(), "");
    EXPECT_FALSE(UDPPort.Enabled());
    for (QWidget* control :
         {static_cast<QWidget*>(Window->btVersion), static_cast<QWidget*>(Window->btPGMLoad),
          static_cast<QWidget*>(Window->btSelectPGMFile),
          static_cast<QWidget*>(Window->ePGMFileName)}) {
      EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
    // The checks above expect exactly one box, at index 0, so the next round must start with none.
    Boxes.Clear();
  }
}

TEST_F(VersionQueryTest, AnUnresolvableAddressReachesTheStandardErrorBox) {
  // An empty box names no computer, not this one: nothing may reach a local controller.
  auto& sim = StartController(QuickController());
  const std::string notFound = std::system_error(asio::error::host_not_found).what();
  // Names under .invalid are reserved and never resolve, so the first round cannot reach a real
  // host.
  for (const std::string address : {"no-such-controller.invalid", ""}) {
    SCOPED_TRACE(address);
    Window->eIPAddress->setText(QString::fromStdString(address));
    std::string statusWhileBox = "unset";
    Boxes.whileOpen = [&](const CapturedBox&) { statusWhileBox = Status(); };
    ASSERT_TRUE(Click(Window->btVersion));
    ASSERT_EQ(Boxes.boxes().size(), 1u);
    EXPECT_EQ(Boxes.boxes()[0].title.toStdString(), StandardErrorTitle());
    EXPECT_EQ(Boxes.boxes()[0].icon, QMessageBox::Critical);
    // The resolver's own words for a name it cannot look up depend on the system's set-up.
    if (address.empty()) {
      EXPECT_EQ(Boxes.boxes()[0].text, StandardErrorText(QString::fromStdString(notFound)));
    }
    EXPECT_FALSE(Boxes.boxes()[0].text.isEmpty());
    EXPECT_EQ(statusWhileBox, "");
    EXPECT_EQ(Status(), "");
    EXPECT_FALSE(UDPPort.Enabled());
    EXPECT_TRUE(Window->btVersion->isEnabled());
    EXPECT_FALSE(Window->btPGMLoad->isEnabled()) << "the file box is empty";
    Boxes.Clear();
  }
  // Covers both rounds: detection alone would have left an entry, so an empty trace means not even
  // a first datagram arrived.
  EXPECT_TRUE(sim.Trace().empty());
}

// Colour and text are set by hand to imitate the end of a successful update; the click must
// replace both.
TEST_F(VersionQueryTest, AColouredStatusLineTurnsNeutralAtOnce) {
  StartController(QuickController());
  Window->SetStatusColor(clLime);
  Window->SetStatusText("Update Complete. Turn off power.");
  ASSERT_TRUE(Click(Window->btVersion));
  EXPECT_EQ(Window->StatusColor(), clBtnFace());
  EXPECT_EQ(Status(), "1.3.40");
}

}  // namespace
