#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// A fresh folder of the test's own under the system's temporary folder, removed with everything
// in it when the test is done; on every system the tool runs on, for the tests that run under
// Wine as well.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    for (int tries = 0; tries < 100; ++tries) {
      const auto name = "qnf-test-" + std::to_string(random()) + "-" + std::to_string(random());
      const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
      if (std::filesystem::create_directory(folder)) {
        Folder = folder;
        return;
      }
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists), "no test folder");
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return Folder; }

 private:
  std::filesystem::path Folder;
};
