/*
 * Delays one reply of a simulated controller by less than the tool's time-out and expects the
 * version or update command to finish as if nothing had happened. A row of kLateCases names the
 * button, the link and one Fault; the test sets up the controller, writes an image, clicks and
 * then checks the status line, the elapsed time, the fault count and, after an update, the flash.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <chrono>
#include <string>

#include "support/ControllerFixture.h"
#include "support/ImageFiles.h"

namespace {

using namespace std::chrono;
using qnf::sim::CommandKind;
using qnf::sim::Fault;
using qnf::sim::FaultAction;

// The one-MCU type-1 profile of controller code 0x1A: a 0x5000-byte image, programmed from
// 0x200, model byte at offset 2.
constexpr std::size_t kFileLength = 0x5000;
constexpr std::size_t kStart = 0x200;
constexpr std::size_t kIdAddress = 2;

// A reply that comes late, but inside the time-out of its read, changes nothing for the user.
struct LateCase {
  const char* name;
  bool update;  // "&Update", or else "MC &Version"
  bool dongle;  // a dongle on the link that hears nothing until its serial set-up, box ticked
  Fault late;
  const char* status;
};

// The number in a Fault picks which request of that kind is hit, starting at 1. In the last row
// the first select is the one the dongle ignores, yet it counts, so the delay falls on the
// repeated select.
const LateCase kLateCases[] = {
    {"version reply after 0.7 s of 1 s", false, false,
     Fault{CommandKind::Version, 2, FaultAction::Delay, 700}, "1.3.1A"},
    {"select reply after 6 s of 10 s", true, false,
     Fault{CommandKind::Select, 1, FaultAction::Delay, 6000}, "Update Complete. Turn off power."},
    {"block reply after 1.5 s of 2 s", true, false,
     Fault{CommandKind::Block, 2, FaultAction::Delay, 1500}, "Update Complete. Turn off power."},
    {"second select through the dongle after 4 s of 10 s", true, true,
     Fault{CommandKind::Select, 2, FaultAction::Delay, 4000}, "Update Complete. Turn off power."},
};

// GoogleTest finds this function by its name and prints the case's name where it would otherwise
// dump the raw bytes of the struct.
void PrintTo(const LateCase& c, std::ostream* out) {
  *out << c.name;
}

class LateReplyTest : public ControllerFixture, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateReplyTest, IsStillTakenAndTheCommandSucceeds) {
  const LateCase& c = GetParam();
  auto config = QuickController();
  config.LoaderType = 1;
  config.StartOffset = kStart;
  config.FlashSize = 0x4000;
  config.VersionReply = qnf::sim::VersionReplyFor("01031A");
  config.Dongle = c.dongle;
  config.Faults = {c.late};
  StartController(config);
  ImageFiles images;
  const auto image = MostlyErasedImage(kFileLength, kStart, 5 * 16, kIdAddress, 0x02);
  Window->ePGMFileName->setText(QString::fromStdString(images.Write("late.QNF", image)));
  Window->cbUsingVeldrisWiFiDongle->setChecked(c.dongle);

  const auto started = steady_clock::now();
  ASSERT_TRUE(Click(c.update ? Window->btPGMLoad : Window->btVersion));
  const auto took = duration_cast<milliseconds>(steady_clock::now() - started).count();

  EXPECT_TRUE(Boxes.boxes().empty()) << Boxes.texts().join(" | ").toStdString();
  EXPECT_EQ(Status(), c.status);
  EXPECT_GE(took, c.late.Parameter) << "the late reply was waited for";
  EXPECT_EQ(Sim->Counts().FaultsApplied, 1u);
  if (c.update) {
    const auto flash = Sim->Flash(1);
    EXPECT_TRUE(std::equal(image.begin() + kStart, image.begin() + 0x4000, flash.begin() + kStart));
  }
}

INSTANTIATE_TEST_SUITE_P(InsideTheTimeOut, LateReplyTest, ::testing::ValuesIn(kLateCases),
                         [](const auto& info) {
                           // GoogleTest takes letters, digits and underscores in a parameter name,
                           // so "select reply after 6 s of 10 s" becomes
                           // select_reply_after_6_s_of_10_s.
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
