/*
 * Drives the window program against a simulated controller and asks it to close at two moments.
 * While blocks are being programmed, the close must bring up a warning box and the update must
 * still finish with the right flash; during detection, the close must end the command and then the
 * process. Both tests wait for a sign on the window that the command has reached the wanted phase
 * before they post the close, because an earlier one would exercise a different case.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "Images.h"
#include "ScreenPixels.h"
#include "WindowFixture.h"
#include "window/WindowDesign.h"

namespace qnf::driver {
namespace {

using namespace std::chrono;
using namespace qnf::window;

constexpr std::wstring_view kCloseRefused =
    L"A firmware update is running. Closing now could leave the motor controller without working "
    L"firmware. The window can be closed once the update has ended.";

using WindowCloseTest = WindowFixture;

TEST_F(WindowCloseTest, ACloseDuringProgrammingIsRefusedAndTheUpdateGoesOn) {
  auto options = BootLoaderOptions(kProfile0B);
  // The third block's reply comes late, so that the close surely finds the update programming.
  options.insert(options.end(), {L"--fault", L"block:3:delay:1500"});
  StartSimulator(options);
  const auto image = ImageOf(kProfile0B, 0x400);
  const auto path = WriteImage(L"image.QNF", image);
  StartWindow();
  Window->Type(kIPAddress, L"127.0.0.1");
  Window->Type(kPGMFileName, path.native());
  Window->Click(kPGMLoad);
  // A status such as "12% of MCU 1" appears only when the update has passed detection, so the
  // close below meets it while it is programming.
  ASSERT_TRUE(WaitFor([&] { return Window->Status().ends_with(L"% of MCU 1"); }));

  Window->Close();
  const HWND box = WaitForDialog();
  ASSERT_TRUE(box);
  const TMessageBox read = ReadMessageBox(box);
  EXPECT_EQ(read.Title, L"Error");
  EXPECT_EQ(read.Text, kCloseRefused);
  EXPECT_EQ(IconShown(box, kIconLimit), TBoxIcon::Warning);
  CloseMessageBox(box);

  // This also waits for the version button to be enabled and the progress bar hidden, so the
  // second close finds no command running.
  ASSERT_TRUE(WaitForEnd(kUpdateComplete)) << testing::PrintToString(Window->Status());
  EXPECT_EQ(SettledStatusColor(kStatusLime), ColorText(kStatusLime));
  EXPECT_TRUE(IsWindowVisible(Window->Main())) << "the outcome stays in view";
  Simulator->Stop();
  ExpectFlashed(kProfile0B, image, Simulator->Flash());

  Window->Close();
  EXPECT_TRUE(Window->WaitForExit(kCloseLimit)) << "once the update has ended, the window closes";
}

TEST_F(WindowCloseTest, ACloseDuringDetectionEndsTheCommandAndThenTheWindow) {
  // A controller that never answers: detection waits out every reply.
  StartSimulator({L"--fault", L"version:0:no-reply", L"--fault", L"identify:0:no-reply"});
  StartWindow();
  Window->Type(kIPAddress, L"127.0.0.1");
  Window->Click(kVersion);
  // The disabled button shows that the command has begun; without this wait the close could reach
  // an idle window.
  ASSERT_TRUE(WaitFor([&] { return !Window->Enabled(kVersion); }));

  Window->Close();
  EXPECT_TRUE(Window->WaitForExit(kCloseLimit));
  EXPECT_EQ(Window->ExitCode(), 0u);
}

}  // namespace
}  // namespace qnf::driver
