// "MC Version" through the window against the simulator on loopback: the window shows what the
// engine reports (its texts and failures are tested on the engine, in tests/engine).

#include <gtest/gtest.h>

#include <string>

#include "qt-window/support/ControllerFixture.h"

namespace {

using VersionQueryTest = ControllerFixture;

TEST_F(VersionQueryTest, AColouredStatusLineTurnsNeutralAtOnce) {
  struct Case {
    const char* digits;
    const char* shown;  // UTF-8
  };
  // A byte beyond ASCII reaches the status line as the character it is.
  const Case cases[] = {{"010340", "1.3.40"},
                        {"031A\xE9"
                         "5",
                         "3.26.\u00E95"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto config = QuickController();
    config.VersionReply = qnf::sim::VersionReplyFor(c.digits);
    StartController(config);
    Window->SetStatusColor(clLime);
    Window->SetStatusText("Update Complete. Turn off power.");
    ASSERT_TRUE(Click(Window->btVersion));
    EXPECT_EQ(Window->StatusColor(), clBtnFace());
    EXPECT_EQ(Window->StatusText(), QString::fromUtf8(c.shown));
    EXPECT_TRUE(Window->btVersion->isEnabled());
    Sim->Stop();
  }
  EXPECT_TRUE(Boxes.boxes().empty());
}

}  // namespace
