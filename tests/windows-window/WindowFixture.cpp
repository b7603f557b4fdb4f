/*
 * Gives each test a known start: default settings and an empty folder are in place before a
 * simulator or window is launched. Tests then act through Window and learn of results by polling
 * what it shows, with WaitFor as the common loop under the waits for a command's end, a colour or
 * a dialog. The trace helpers let a test compare the folder's contents before and after a command.
 */
#include "WindowFixture.h"

#include <shlobj.h>

#include <fstream>

#include "DriverSetup.h"
#include "ScreenPixels.h"
#include "WindowRegistry.h"
#include "window/WindowDesign.h"

namespace qnf::driver {
namespace {

using namespace std::chrono;

constexpr milliseconds kColorLimit{3000};
constexpr milliseconds kDialogLimit{10000};

}  // namespace

std::filesystem::path TraceFolder() {
  PWSTR known = nullptr;
  std::filesystem::path base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) base = known;
  // The buffer belongs to the caller whether the call succeeded or not, and freeing a null pointer
  // does nothing.
  CoTaskMemFree(known);
  return base / L"WiFiUpdate" / L"traces";
}

std::set<std::filesystem::path> TracesIn(const std::filesystem::path& folder) {
  std::set<std::filesystem::path> traces;
  // With the error code a folder that does not exist yet gives an empty set instead of an
  // exception.
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
    if (entry.path().extension() == L".log") traces.insert(entry.path());
  }
  return traces;
}

void WindowFixture::SetUp() {
  // Removal comes first, since it would take the two values written below with it.
  RemoveSettings();
  WriteSetting(L"Controller", L"DefaultAddress", L"127.0.0.1");
  // No watching of a power cycle after an update, but where a test asks for it.
  WriteSetting(L"Controller", L"ConfirmSeconds", L"0");
  // Shared by all tests of the process, so they get test-1, test-2 and so on; remove_all empties a
  // folder left under the same number.
  static int tests = 0;
  Folder = DriverSetup().WorkFolder / (L"test-" + std::to_wstring(++tests));
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
}

void WindowFixture::TearDown() {
  Window.reset();
  Simulator.reset();
}

TSimulator& WindowFixture::StartSimulator(const std::vector<std::wstring>& options) {
  Simulator = std::make_unique<TSimulator>(DriverSetup().SimulatorProgram, Folder, options);
  return *Simulator;
}

// The new program is started before the previous TUpdateWindow is destroyed, so a test that
// restarts must first close the old window and wait for its exit.
TUpdateWindow& WindowFixture::StartWindow(const std::vector<std::wstring>& arguments) {
  Window = std::make_unique<TUpdateWindow>(DriverSetup().WindowProgram, arguments);
  return *Window;
}

std::filesystem::path WindowFixture::WriteImage(const std::filesystem::path& name,
                                                const std::vector<std::uint8_t>& bytes) const {
  const auto path = Folder / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write an image");
  return path;
}

bool WindowFixture::Ended(std::wstring_view status) const {
  return Window->Status() == status && Window->Enabled(window::kVersion) &&
         !Window->Visible(window::kProgress);
}

std::string WindowFixture::SettledStatusColor(COLORREF expected) const {
  COLORREF seen = CLR_INVALID;
  // The result is ignored: on a time-out `seen` holds the last colour read, which then appears in
  // the test's failure message.
  WaitFor([&] { return (seen = Window->StatusColor()) == expected; }, kColorLimit);
  return ColorText(seen);
}

HWND WindowFixture::WaitForDialog() const {
  HWND dialog = nullptr;
  WaitFor(
      [&] {
        const auto dialogs = Window->Dialogs();
        // Dialogs are listed newest first, so the front one is the box opened last.
        dialog = dialogs.empty() ? nullptr : dialogs.front();
        return dialog != nullptr;
      },
      kDialogLimit);
  return dialog;
}

}  // namespace qnf::driver
