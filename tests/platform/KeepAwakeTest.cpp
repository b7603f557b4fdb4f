// The computer kept awake: logind's sleep inhibitor lock, asked of a stand-in on a private bus,
// held while the object lives and let go with it; and no lock, with the reason, where there is
// no bus or no logind.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/KeepAwake.h"
#include "tests/support/LogindStandIn.h"
#include "tests/support/ScratchFolder.h"

namespace qnf {
namespace {

using test::Inhibitor;
using test::LogindStandIn;

class KeepAwake : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = LogindStandIn::Missing(); !missing.empty()) {
      GTEST_SKIP() << "No logind stand-in: " << missing;
    }
  }
};

TEST_F(KeepAwake, HoldsASleepLockWhileItLivesAndLetsGoWithIt) {
  LogindStandIn logind;
  ASSERT_TRUE(logind.Inhibitors().empty());
  {
    const TKeepAwake awake;
    EXPECT_TRUE(awake.Held()) << awake.Reason();
    EXPECT_EQ(awake.Reason(), "");
    const std::vector<Inhibitor> locks = logind.Inhibitors();
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].What, "sleep");
    EXPECT_EQ(locks[0].Who, "WiFiUpdate");
    EXPECT_EQ(locks[0].Why, "Updating a controller's firmware");
    EXPECT_EQ(locks[0].Mode, "block");
  }
  EXPECT_TRUE(logind.WaitForInhibitors(0)) << "the lock outlived its object";
}

TEST_F(KeepAwake, AMovedLockIsStillOneLockLetGoOnce) {
  LogindStandIn logind;
  std::optional<TKeepAwake> first(std::in_place);
  ASSERT_TRUE(first->Held()) << first->Reason();
  std::optional<TKeepAwake> second(std::move(*first));
  EXPECT_FALSE(first->Held());
  EXPECT_TRUE(second->Held());
  first.reset();
  // Whatever the stand-in learns of a lock let go, it would know within this wait.
  EXPECT_FALSE(logind.WaitForInhibitors(0, std::chrono::milliseconds(500)));
  EXPECT_EQ(logind.Inhibitors().size(), 1u);

  // Assigned over a lock of its own: that one goes, the moved one stays.
  TKeepAwake third;
  ASSERT_TRUE(logind.WaitForInhibitors(2));
  third = std::move(*second);
  EXPECT_TRUE(third.Held());
  EXPECT_TRUE(logind.WaitForInhibitors(1));
  second.reset();
  EXPECT_FALSE(logind.WaitForInhibitors(0, std::chrono::milliseconds(500)));

  third.Release();
  EXPECT_FALSE(third.Held());
  EXPECT_TRUE(logind.WaitForInhibitors(0));
  third.Release();  // nothing more to let go
}

TEST_F(KeepAwake, WithoutABusItSaysWhyAndHoldsNothing) {
  ScratchFolder folder;
  const test::SystemBusAddress nowhere("unix:path=" + (folder.Path() / "no-bus").string());
  const TKeepAwake awake;
  EXPECT_FALSE(awake.Held());
  EXPECT_EQ(awake.Reason(), "no system bus: No such file or directory");
}

TEST_F(KeepAwake, WithoutLogindOnTheBusItSaysWhyAndHoldsNothing) {
  const LogindStandIn busAlone(false);
  const TKeepAwake awake;
  EXPECT_FALSE(awake.Held());
  EXPECT_TRUE(awake.Reason().starts_with("no logind on the system bus: ")) << awake.Reason();
  EXPECT_NE(awake.Reason().find("org.freedesktop.login1"), std::string::npos) << awake.Reason();
}

}  // namespace
}  // namespace qnf
