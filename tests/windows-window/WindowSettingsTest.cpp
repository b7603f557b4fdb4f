/*
 * Checks that the window's inputs survive a restart, whether they were typed, ticked or passed as
 * an argument. The tests go round the same path: start the window, set or read its controls, close
 * it, wait for the process to end, then look in the registry or start it again. The wait matters,
 * as the settings are checked only once the program has had its chance to write them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "WindowFixture.h"
#include "WindowRegistry.h"
#include "support/WorkingFolder.h"
#include "window/WindowDesign.h"

namespace qnf::driver {
namespace {

using namespace std::chrono;
using namespace qnf::window;

// A missing value becomes a readable text, so a failed comparison shows "(missing)" and cannot be
// mistaken for an empty setting.
std::wstring Setting(std::wstring_view subkey, std::wstring_view name) {
  return ReadSetting(subkey, name).value_or(L"(missing)");
}

using WindowSettingsTest = WindowFixture;

TEST_F(WindowSettingsTest, WhatWasTypedAndTickedIsThereAfterARestart) {
  StartWindow();
  EXPECT_EQ(Window->Text(kIPAddress), L"127.0.0.1") << "the default address from the settings";
  EXPECT_EQ(Window->Text(kPGMFileName), L"");
  EXPECT_FALSE(Window->Checked(kUsingDongle));
  EXPECT_FALSE(Window->Enabled(kPGMLoad)) << "no file named";

  // Cyrillic and Chinese letters and a space in one path show that the name survives both the
  // registry and the file box. No such file is written, so the load button depends on a name being
  // given, not on the file existing.
  const std::wstring image = (Folder / L"Прошивка 固件" / L"image.QNF").native();
  Window->Type(kIPAddress, L"127.0.0.7");
  Window->Click(kUsingDongle);
  Window->Type(kPGMFileName, image);
  EXPECT_TRUE(Window->Enabled(kPGMLoad)) << "a file named";
  Window->Close();
  // Asserted, not merely expected: the registry checks and the second start below rely on the
  // first process being gone.
  ASSERT_TRUE(Window->WaitForExit(kCloseLimit));

  EXPECT_EQ(Setting(L"Window", L"Address"), L"127.0.0.7");
  EXPECT_EQ(Setting(L"Window", L"UsingDongle"), L"true");
  EXPECT_EQ(Setting(L"Window", L"Image"), image);
  EXPECT_EQ(Setting(L"Controller", L"EntryGuard"), L"ENTR") << "written out for a support person";

  StartWindow();
  EXPECT_EQ(Window->Text(kIPAddress), L"127.0.0.7");
  EXPECT_TRUE(Window->Checked(kUsingDongle));
  EXPECT_EQ(Window->Text(kPGMFileName), image);
  EXPECT_TRUE(Window->Enabled(kPGMLoad));
  Window->Type(kPGMFileName, L"");
  EXPECT_FALSE(Window->Enabled(kPGMLoad)) << "the button follows the file box";
}

TEST_F(WindowSettingsTest, OpenedWithAnImageTheFileBoxShowsIt) {
  // As Explorer starts it for a .QNF file: the name as one argument, spaces and all.
  const std::wstring image = (Folder / L"Прошивка 固件" / L"FW 2.QNF").native();
  StartWindow({image});
  EXPECT_EQ(Window->Text(kPGMFileName), image);
  EXPECT_TRUE(Window->Enabled(kPGMLoad));
  Window->Close();
  ASSERT_TRUE(Window->WaitForExit(kCloseLimit));
  EXPECT_EQ(Setting(L"Window", L"Image"), image) << "kept as if chosen";
}

// `WiFiUpdate fw.QNF` names the file in the folder it was started from; a later start from
// another folder must not open another file of that name.
TEST_F(WindowSettingsTest, AnImageNamedRelativelyIsKeptByItsWholeName) {
  const std::filesystem::path first = Folder / L"first", second = Folder / L"second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  const std::wstring image = (first / L"fw.QNF").native();

  // Held in an optional so that the test can leave the first folder and enter the second between
  // the two starts.
  std::optional<WorkingFolder> startedIn(std::in_place, first);
  StartWindow({L"fw.QNF"});
  EXPECT_EQ(Window->Text(kPGMFileName), image);
  Window->Close();
  ASSERT_TRUE(Window->WaitForExit(kCloseLimit));
  EXPECT_EQ(Setting(L"Window", L"Image"), image);

  startedIn.reset();
  startedIn.emplace(second);
  // Started without an argument, so the name comes from the settings. Had "fw.QNF" been kept as
  // given, it would now point into the second folder.
  StartWindow();
  EXPECT_EQ(Window->Text(kPGMFileName), image) << "the file of the first start";
}

}  // namespace
}  // namespace qnf::driver
