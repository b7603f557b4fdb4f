#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Images.h"
#include "MessageBoxes.h"
#include "Simulator.h"
#include "UpdateWindow.h"

namespace qnf::driver {

// A test's window and simulator, its own folder for images, and settings as on a machine where
// the window never ran, but for the default address: every test talks to loopback only.
class WindowFixture : public testing::Test {
 protected:
  // Long enough for an update under a loaded Wine; only a failing test waits it out.
  static constexpr std::chrono::milliseconds kCommandLimit{30000};
  static constexpr std::chrono::milliseconds kPoll{5};

  void SetUp() override;
  void TearDown() override;

  TSimulator& StartSimulator(const std::vector<std::wstring>& options);
  TUpdateWindow& StartWindow(const std::vector<std::wstring>& arguments = {});
  // Writes `bytes` to `name` below the test's folder, making the folders on the way.
  std::filesystem::path WriteImage(const std::filesystem::path& name,
                                   const std::vector<std::uint8_t>& bytes) const;

  // Polls `condition` until it holds or `limit` has passed.
  template <class Condition>
  static bool WaitFor(Condition condition, std::chrono::milliseconds limit = kCommandLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(kPoll);
    }
    return true;
  }

  // The command has ended with `status` on the status line: its controls are enabled again and
  // the progress bar is hidden.
  bool Ended(std::wstring_view status) const;
  bool WaitForEnd(std::wstring_view status) const {
    return WaitFor([&] { return Ended(status); });
  }
  // The status line's colour once it has settled on `expected`, or the last one seen.
  std::string SettledStatusColor(COLORREF expected) const;
  // The dialog that opens next, or nullptr.
  HWND WaitForDialog() const;

  std::filesystem::path Folder;
  std::unique_ptr<TSimulator> Simulator;
  std::unique_ptr<TUpdateWindow> Window;
};

// Where the window keeps the traces of its commands, and the traces there.
std::filesystem::path TraceFolder();
std::set<std::filesystem::path> TracesIn(const std::filesystem::path& folder);

// The flash holds `image` from the profile's start on, and nothing below.
inline void ExpectFlashed(const TProfile& profile, const std::vector<std::uint8_t>& image,
                          const std::vector<std::uint8_t>& flash) {
  const auto expected = FlashAfter(profile, image);
  ASSERT_EQ(flash.size(), expected.size());
  const auto differ = std::ranges::mismatch(expected, flash);
  EXPECT_EQ(differ.in1, expected.end())
      << "the flash differs at offset 0x" << std::hex << (differ.in1 - expected.begin());
}

// The window answers within this while its engine waits: a window that waited on the controller
// would not answer for the whole of a reply's wait. Loose enough for a loaded machine; how fast
// it answers is no business of these checks.
inline constexpr std::chrono::milliseconds kResponsive{800};
// A closed window's process ends within this; a command told to stop ends at its next wait.
inline constexpr std::chrono::milliseconds kCloseLimit{3000};
// How long a box may take to show its icon on the screen.
inline constexpr std::chrono::milliseconds kIconLimit{5000};

inline constexpr std::wstring_view kUpdateComplete = L"Update Complete. Turn off power.";
inline constexpr COLORREF kStatusLime = RGB(0, 255, 0);
inline constexpr COLORREF kStatusRed = RGB(255, 0, 0);

}  // namespace qnf::driver
