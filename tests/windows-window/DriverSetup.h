#pragma once

#include <filesystem>

namespace qnf::driver {

// What the command line names: the programs under test and a folder for each test's files.
struct TDriverSetup {
  std::filesystem::path WindowProgram;
  std::filesystem::path SimulatorProgram;
  std::filesystem::path WorkFolder;
};

inline TDriverSetup& DriverSetup() {
  static TDriverSetup setup;
  return setup;
}

}  // namespace qnf::driver
