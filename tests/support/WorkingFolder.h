#pragma once

#include <filesystem>
#include <system_error>

// The process's current folder moved to `folder` for a test's time, and back after it, however
// the test ends: a window started from another folder, as a person starts it.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder)
      : Before(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(Before, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path Before;
};
