// window-driver: starts WiFiUpdate.exe and works it as a person would, against controller-sim.exe
// on 127.0.0.1.
//   window-driver --window EXE --simulator EXE --work FOLDER [GoogleTest's options]

#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>

#include "DriverSetup.h"

namespace {

constexpr auto kUsage = "usage: window-driver --window EXE --simulator EXE --work FOLDER\n";

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // GoogleTest takes its own options out first.
  testing::InitGoogleTest(&argc, argv);
  auto& setup = qnf::driver::DriverSetup();
  for (int i = 1; i < argc; i += 2) {
    const std::wstring_view option = argv[i];
    std::filesystem::path* value = option == L"--window"      ? &setup.WindowProgram
                                   : option == L"--simulator" ? &setup.SimulatorProgram
                                   : option == L"--work"      ? &setup.WorkFolder
                                                              : nullptr;
    if (!value || i + 1 == argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    *value = std::filesystem::absolute(argv[i + 1]);
  }
  if (setup.WindowProgram.empty() || setup.SimulatorProgram.empty() || setup.WorkFolder.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return RUN_ALL_TESTS();
}
