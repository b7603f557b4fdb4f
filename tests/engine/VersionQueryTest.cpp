// "MC Version": the text each reply shows, and each way the query ends without one.

#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "tests/engine/EngineFixture.h"

namespace {

using namespace engine_test;
using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;
using qnf::sim::Fault;
using qnf::sim::FaultAction;
using qnf::sim::SimulatorConfig;

using VersionQueryTest = EngineTest;

// Checks that the first two digit pairs are read as hexadecimal and shown in decimal, while the
// third pair is copied as characters. For "031A05", 03 gives 3, 1A gives 26 and "05" stays as it
// is, so the status reads "3.26.05".
TEST_F(VersionQueryTest, ShowsTheVersionTextOfEachReply) {
  struct Case {
    const char* digits;
    bool echo;
    const char* shown;  // UTF-8
  };
  // The "3C" and "3c" rows differ only in letter case: the first two fields come out equal, the
  // third keeps the case it was sent in. In the last row the literal is split after \xE9 because a
  // hex escape would otherwise take the following 5 as another digit.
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
    SimulatorConfig config;
    config.VersionReply = qnf::sim::VersionReplyFor(c.digits);
    config.VersionReply.front() = '\x7F';  // bytes 0 and 7 play no part
    config.VersionReply.back() = '\0';
    config.Echo = c.echo;
    StartController(config);
    AskVersion();
    EXPECT_EQ(FrontEnd.Status, c.shown);
    EXPECT_EQ(CountOf(CommandKind::Version), 2u) << "one for detection, one for the query";
    // The version request must be the last command in the trace, so the query sends nothing after
    // it.
    EXPECT_EQ(Kinds().back(), CommandKind::Version);
    EXPECT_FALSE(Engine.UDPPort.Enabled());
    EXPECT_EQ(FrontEnd.Events.back(), "enable");
  }
  EXPECT_TRUE(FrontEnd.Boxes.empty());
}

// Here the query has to stop at detection: the status line carries the explanation, and the trace
// must end with the identify command instead of a version request.
TEST_F(VersionQueryTest, ABootLoaderIsNotAskedForItsVersion) {
  SimulatorConfig config;
  config.Mode = ControllerMode::BootLoader;
  StartController(config);
  AskVersion();
  EXPECT_EQ(FrontEnd.Status, "Version information is not available, but MC is ready for updating.");
  EXPECT_EQ(Kinds().back(), CommandKind::Identify) << "nothing follows detection";
  EXPECT_EQ(FrontEnd.Colour, "colour:face");
}

TEST_F(VersionQueryTest, AnyOtherReplyLengthIsReportedWithAnEmptyStatusLine) {
  struct Case {
    const char* name;
    bool echo;
    Fault fault;
  };
  // The 2 in each fault picks the second version command. The first is detection's probe, which
  // has to succeed or the query would never get as far as its own request.
  const Case cases[] = {
      {"nine bytes", false, {CommandKind::Version, 2, FaultAction::WrongLength, 1}},
      {"only the echo", true, {CommandKind::Version, 2, FaultAction::NoReply, 0}},
      {"nothing", false, {CommandKind::Version, 2, FaultAction::NoReply, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatorConfig config;
    config.Echo = c.echo;
    config.Faults = {c.fault};
    StartController(config);
    // Drops what earlier steps showed, since each pass expects exactly one box.
    ClearShown();
    AskVersion();
    // A fatal assertion, because the next check indexes the first box.
    ASSERT_EQ(
        FrontEnd.BoxEvents(),
        std::vector<std::string>{"box:The motor controller did not answer the version request."});
    EXPECT_EQ(FrontEnd.Boxes[0].Status, "");
    EXPECT_EQ(FrontEnd.Status, "");
    EXPECT_EQ(CountOf(CommandKind::Version), 2u) << "detection's probe and the request";
    EXPECT_EQ(FrontEnd.Events.back(), "enable");
  }
}

TEST_F(VersionQueryTest, APairThatIsNotHexadecimalEndsInTheStandardErrorBox) {
  // The offending bytes come from the controller: shown one character per byte, a NUL included.
  struct Case {
    // A std::string rather than a C string, because the second case holds a NUL that would cut it
    // short.
    std::string digits;
    std::string shown;  // UTF-8
  };
  // The message quotes the first pair behind a "$". The explicit lengths keep the NUL: 6 reply
  // bytes, and 35 message bytes because é takes two in UTF-8. Splitting the literal after \0 stops
  // the digits behind it from joining the octal escape.
  const Case cases[] = {
      {"G30340", "'$G3' is not a valid integer value"},
      {std::string("\xE9\0"
                   "0340",
                   6),
       std::string("'$\u00E9\0' is not a valid integer value", 35)},
  };
  for (const Case& c : cases) {
    SimulatorConfig config;
    config.VersionReply = qnf::sim::VersionReplyFor(c.digits);
    StartController(config);
    ClearShown();
    AskVersion();
    ASSERT_EQ(FrontEnd.BoxEvents(), std::vector<std::string>{"standard:" + c.shown});
    EXPECT_EQ(FrontEnd.Status, "");
    EXPECT_FALSE(Engine.UDPPort.Enabled());
    EXPECT_TRUE(FrontEnd.ControlsGivenBack()) << "every control usable again";
  }
}

TEST_F(VersionQueryTest, AnUnresolvableAddressReachesTheStandardErrorBox) {
  // An empty box names no computer, not this one: nothing may reach a local controller.
  auto& sim = StartController({});
  const std::string notFound = std::system_error(asio::error::host_not_found).what();
  // The .invalid domain is reserved and never resolves, so the first pass needs no particular
  // network.
  for (const std::string address : {"no-such-controller.invalid", ""}) {
    SCOPED_TRACE(address);
    FrontEnd.Address = address;
    ClearShown();
    AskVersion();
    ASSERT_EQ(FrontEnd.Boxes.size(), 1u);
    ASSERT_TRUE(FrontEnd.Boxes[0].Event.starts_with("standard:"));
    // The resolver's own words for a name it cannot look up depend on the system's set-up.
    if (address.empty()) {
      EXPECT_EQ(FrontEnd.Boxes[0].Event, "standard:" + notFound);
    }
    // For the named host only the presence of some text after the prefix is required.
    EXPECT_GT(FrontEnd.Boxes[0].Event.size(), std::string("standard:").size());
    EXPECT_EQ(FrontEnd.Boxes[0].Status, "");
    EXPECT_EQ(FrontEnd.Status, "");
    EXPECT_FALSE(Engine.UDPPort.Enabled());
    EXPECT_TRUE(FrontEnd.ControlsGivenBack());
  }
  // One simulator runs through both passes, so an empty trace shows that not even a detection
  // probe reached it.
  EXPECT_TRUE(sim.Trace().empty());
}

}  // namespace
