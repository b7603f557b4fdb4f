/*
 * Takes the first environment variable that is set and not empty as the base folder.
 */
#include "platform/StateFolder.h"

#include <cstdlib>

namespace qnf {
namespace {

constexpr char kProgramFolder[] = "WiFiUpdate";

}  // namespace

std::filesystem::path StateFolder() {
  std::filesystem::path base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "state";
  } else {
    // This overload throws std::filesystem::filesystem_error when the temporary path is no
    // directory.
    base = std::filesystem::temp_directory_path();
  }
  return base / kProgramFolder;
}

}  // namespace qnf
