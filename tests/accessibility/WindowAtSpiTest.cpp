// The real window program read and driven from another process through AT-SPI, as a screen reader
// does, on a desktop of the test's own (Xvfb, a private session bus and its accessibility bus):
// the names and roles of its controls, the progress bar during an update against the simulator,
// the status line's announcements and the failure box.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "accessibility/AtSpiSession.h"
#include "accessibility/AtSpiTree.h"
#include "support/ImageFiles.h"

namespace {

using namespace std::chrono_literals;
using qnf::test::AtSpiSession;
using qnf::test::ChildProgram;
namespace at = qnf::test::atspi;

// Long enough for the window to start and show on a loaded machine, short beside the suite.
constexpr auto kWindowWait = 10s;
// The update below takes about five seconds: its settle pauses and one late reply a block.
constexpr auto kUpdateWait = 15s;
constexpr auto kBoxWait = 5s;

constexpr char kComplete[] = "Update Complete. Turn off power.";

// What the window raises to announce a new status text on the status line's object, the events a
// screen reader follows on a status bar it is not on; the inserted text is the new status.
constexpr const char* kAnnouncementEvents[] = {"object:text-changed:insert"};

// Model 0x00 in its two type-1 boot loaders: a 0x5000-byte image programmed from 0x200 in
// 16-byte blocks, its model byte at 2.
constexpr std::size_t kFileLength = 0x5000;
constexpr std::size_t kStart = 0x200;
constexpr std::size_t kModelByteAt = 2;
// Four blocks for each MCU, each answered this late, so that the bar is seen moving.
constexpr std::size_t kDataLength = 4 * 16;
constexpr char kBlockDelay[] = "block:0:delay:150";

// The controller on the tool's own port, at an address of loopback that no other test of the
// lane (which shares its loopback) takes.
std::string ControllerAddress() {
  return "127.0.83." + std::to_string(1 + getpid() % 250);
}

class WindowAtSpiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      Session = std::make_unique<AtSpiSession>();
    } catch (const std::exception& e) {
      SessionError = e.what();
    }
  }
  static void TearDownTestSuite() { Session.reset(); }

  void SetUp() override {
    ASSERT_TRUE(Session) << "no desktop to read from: " << SessionError;
    // Settings and logs of each test's own, so that no test finds what another left.
    Own = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(Session->Folder() / Own / "config/Quenlor");
  }

  void TearDown() override {
    Window.reset();
    Controller.reset();
  }

  // The window program opened on `image`, with settings of its own, found on the accessibility
  // bus with its main window; fails the test when it does not show there.
  void StartWindow(const std::string& image) {
    const auto home = Session->Folder() / Own;
    // No watching of the power cycle after the update: the test ends with the update.
    std::ofstream(home / "config/Quenlor/WiFiUpdate.conf") << "[Controller]\nConfirmSeconds=0\n";
    Window = Session->Start(
        {QNF_WINDOW_PROGRAM, image}, Own + "/window.log",
        {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
         "XDG_STATE_HOME=" + (home / "state").string(), "XDG_DATA_HOME=" + (home / "data").string(),
         "QT_QPA_PLATFORM=xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
    const bool shown = at::PumpUntil(
        [&] {
          App = at::Application(Window->Id());
          if (!App) return false;
          // The main window is the application's child of the window's caption.
          for (at::Object& window : at::Children(App.get())) {
            if (at::Name(window.get()) == "Quenlor - WiFi") Frame = std::move(window);
          }
          return Frame != nullptr;
        },
        kWindowWait);
    ASSERT_TRUE(shown) << "the window did not show on the accessibility bus; its log:\n"
                       << Session->Log(Own + "/window.log")
                       << (App ? "its tree:\n" + at::Outline(App.get()) : "");
  }

  void StartController(const std::vector<std::string>& options) {
    std::vector<std::string> argv{QNF_SIMULATOR_PROGRAM, "--address", ControllerAddress()};
    argv.insert(argv.end(), options.begin(), options.end());
    Controller = Session->Start(argv, Own + "/controller-sim.log");
  }

  // The control of that role and name in the main window; fails the test, showing the tree,
  // when there is none.
  at::Object Control(AtspiRole role, const std::string& name) {
    at::Object found = at::FindByRoleAndName(Frame.get(), role, name);
    EXPECT_TRUE(found) << "no " << at::RoleName(role) << " named \"" << name
                       << "\" in the window:\n"
                       << at::Outline(Frame.get());
    return found;
  }

  void Press(AtspiAccessible* button) {
    std::string error;
    EXPECT_TRUE(at::DoAction(button, "Press", error)) << at::Name(button) << ": " << error;
  }

  static std::unique_ptr<AtSpiSession> Session;
  static std::string SessionError;
  std::string Own;
  std::unique_ptr<ChildProgram> Controller;
  std::unique_ptr<ChildProgram> Window;
  at::Object App;
  at::Object Frame;
  ImageFiles Images;
};

std::unique_ptr<AtSpiSession> WindowAtSpiTest::Session;
std::string WindowAtSpiTest::SessionError;

// Every control a person fills in or presses, found by the role and the name a reader says.
TEST_F(WindowAtSpiTest, EveryInputIsNamedByItsCaption) {
  ASSERT_NO_FATAL_FAILURE(StartWindow(Images.Write("fw.QNF", {0xFF})));
  struct Expected {
    AtspiRole Role;
    const char* Name;
  };
  constexpr Expected kInputs[] = {
      {ATSPI_ROLE_TEXT, "Firmware File"},     {ATSPI_ROLE_TEXT, "IP Address"},
      {ATSPI_ROLE_PUSH_BUTTON, "Browse"},     {ATSPI_ROLE_PUSH_BUTTON, "Update"},
      {ATSPI_ROLE_PUSH_BUTTON, "MC Version"}, {ATSPI_ROLE_CHECK_BOX, "Using Veldris Wi-Fi Dongle"},
  };
  for (const Expected& input : kInputs) Control(input.Role, input.Name);

  // The file box named so holds the image the window was opened on.
  if (const auto file = at::FindByRoleAndName(Frame.get(), ATSPI_ROLE_TEXT, "Firmware File")) {
    EXPECT_NE(at::Shown(file.get()).find(Images.PathOf("fw.QNF")), std::string::npos);
  }
}

// An update against a two-MCU controller driven as a reader's user drives it: the address typed,
// Update pressed. The bar says what it measures and moves from 0 to 100; the status line is a
// status bar whose new text is announced.
TEST_F(WindowAtSpiTest, TheUpdateIsHeardThroughTheBarAndTheStatusLine) {
  auto image = MostlyErasedImage(kFileLength, kStart, kDataLength, kModelByteAt, 0x00);
  ASSERT_NO_FATAL_FAILURE(StartWindow(Images.Write("two.QNF", image)));
  StartController(
      {"--mode", "bootloader", "--model", "0x00", "--wake-reply", ".", "--fault", kBlockDelay});
  // Not fatal when missing, so that the bar is still checked.
  const at::Object status = Control(ATSPI_ROLE_STATUS_BAR, "Status");

  // What the bar says each time its value changes, read at once, as a reader reads it.
  struct BarReading {
    std::string Name;
    at::ValueReading Value;
  };
  std::vector<BarReading> bar;
  at::EventLog values({"object:property-change:accessible-value"}, [&](const at::Event& event) {
    if (!event.Source || at::Role(event.Source.get()) != ATSPI_ROLE_PROGRESS_BAR) return;
    if (const auto value = at::ReadValue(event.Source.get())) {
      bar.push_back({at::Name(event.Source.get()), *value});
    }
  });
  // The texts the status line announced.
  std::vector<std::string> heard;
  at::EventLog announcements({std::begin(kAnnouncementEvents), std::end(kAnnouncementEvents)},
                             [&](const at::Event& event) {
                               if (status && event.Source.get() == status.get()) {
                                 heard.push_back(event.Text);
                               }
                             });

  std::string error;
  const at::Object address = Control(ATSPI_ROLE_TEXT, "IP Address");
  ASSERT_TRUE(address);
  ASSERT_TRUE(at::SetText(address.get(), ControllerAddress(), error)) << error;
  const at::Object update = Control(ATSPI_ROLE_PUSH_BUTTON, "Update");
  ASSERT_TRUE(update);
  ASSERT_TRUE(at::PumpUntil([&] { return at::HasState(update.get(), ATSPI_STATE_ENABLED); }, 2s));
  Press(update.get());

  const auto barFull = [&] {
    return !bar.empty() && bar.back().Value.Current == bar.back().Value.Maximum;
  };
  EXPECT_TRUE(at::PumpUntil(barFull, kUpdateWait))
      << "the bar did not reach its end; the simulator's log:\n"
      << Session->Log(Own + "/controller-sim.log");
  if (status) {
    const auto complete = [&] {
      return std::find(heard.begin(), heard.end(), kComplete) != heard.end();
    };
    EXPECT_TRUE(at::PumpUntil(complete, kUpdateWait))
        << "\"" << kComplete << "\" not announced; the status line shows \""
        << at::Shown(status.get()) << "\"; heard:\n"
        << testing::PrintToString(heard);
  }

  ASSERT_FALSE(bar.empty()) << "the progress bar's value never changed";
  std::vector<double> figures;
  std::vector<std::string> names;
  std::set<std::pair<double, double>> ranges;
  for (const BarReading& reading : bar) {
    figures.push_back(reading.Value.Current);
    if (names.empty() || names.back() != reading.Name) names.push_back(reading.Name);
    ranges.emplace(reading.Value.Minimum, reading.Value.Maximum);
  }
  EXPECT_EQ(ranges, (std::set<std::pair<double, double>>{{0, 100}}))
      << "the bar counts the percent of the whole update";
  EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end())) << testing::PrintToString(figures);
  figures.erase(std::unique(figures.begin(), figures.end()), figures.end());
  EXPECT_GE(figures.size(), 3u) << "seen moving: " << testing::PrintToString(figures);
  EXPECT_EQ(names, (std::vector<std::string>{"Firmware update, MCU 1 of 2",
                                             "Firmware update, MCU 2 of 2"}));
}

// A failure's box is an alert whose text and OK button a reader reaches; OK pressed through its
// action closes it.
TEST_F(WindowAtSpiTest, TheFailureBoxIsReadAndClosedByItsOkButton) {
  ASSERT_NO_FATAL_FAILURE(StartWindow(Images.PathOf("missing.QNF")));
  const at::Object update = Control(ATSPI_ROLE_PUSH_BUTTON, "Update");
  ASSERT_TRUE(update);
  ASSERT_TRUE(at::PumpUntil([&] { return at::HasState(update.get(), ATSPI_STATE_ENABLED); }, 2s));
  Press(update.get());

  at::Object box;
  const auto alert = [&](AtspiAccessible* object) { return at::Role(object) == ATSPI_ROLE_ALERT; };
  ASSERT_TRUE(
      at::PumpUntil([&] { return (box = at::Find(App.get(), alert)) != nullptr; }, kBoxWait))
      << "no alert; the window's tree:\n"
      << at::Outline(App.get());
  EXPECT_TRUE(at::Find(box.get(), [](AtspiAccessible* object) {
    return at::Shown(object).find("File open error.") != std::string::npos;
  })) << at::Outline(box.get());
  const at::Object ok = at::FindByRoleAndName(box.get(), ATSPI_ROLE_PUSH_BUTTON, "OK");
  ASSERT_TRUE(ok) << at::Outline(box.get());
  Press(ok.get());
  EXPECT_TRUE(at::PumpUntil([&] { return !at::Find(App.get(), alert); }, kBoxWait))
      << "the box is still there:\n"
      << at::Outline(App.get());
}

}  // namespace
