#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// Points the user's configuration and state folders of this process at a fresh folder of its
// own, before QApplication exists, so that tests neither read nor change the settings and traces
// of the person running them, and every test process starts from the defaults.
inline std::string UsePrivateUserFolders() {
  std::string folder = (std::filesystem::temp_directory_path() / "qnf-test-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return {};
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
  setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
  // A documents folder of its own too, where the file dialog first opens.
  std::filesystem::create_directories(folder + "/config");
  std::filesystem::create_directory(folder + "/Documents");
  std::ofstream(folder + "/config/user-dirs.dirs")
      << "XDG_DOCUMENTS_DIR=\"" << folder << "/Documents\"\n";
  // Qt warns about a runtime folder that is missing or open to others.
  const std::string runtime = folder + "/runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  return folder;
}

// Removes the folder when the process ends normally.
class PrivateUserFolders {
 public:
  PrivateUserFolders() : Folder(UsePrivateUserFolders()) {}
  ~PrivateUserFolders() {
    std::error_code ignored;
    if (!Folder.empty()) std::filesystem::remove_all(Folder, ignored);
  }
  PrivateUserFolders(const PrivateUserFolders&) = delete;
  PrivateUserFolders& operator=(const PrivateUserFolders&) = delete;

 private:
  std::string Folder;
};
