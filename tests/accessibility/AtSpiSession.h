#pragma once

// A desktop of the test's own for reading a window through AT-SPI from outside it: an X server
// (Xvfb) on a free display, a private session bus and the accessibility bus that the bus launcher
// starts through it, with this process connected to that accessibility bus as a screen reader
// would be. Nothing of it touches the machine's own display or buses. Everything it starts runs
// in one process group, held by a keeper that ends the group once this process is gone, so that
// nothing is left behind even when a test crashes.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProgram.h"
#include "tests/support/ScratchFolder.h"

namespace qnf::test {

class AtSpiSession {
 public:
  // Throws std::runtime_error saying which piece did not start, with its log.
  AtSpiSession();
  ~AtSpiSession();
  AtSpiSession(const AtSpiSession&) = delete;
  AtSpiSession& operator=(const AtSpiSession&) = delete;

  // A program on this desktop, in the session's process group, its output into `log` in the
  // session's folder; `setEnv` on top of the session's own variables.
  std::unique_ptr<ChildProgram> Start(const std::vector<std::string>& argv, const std::string& log,
                                      const std::vector<std::string>& setEnv = {}) const;

  // A scratch folder that lives as long as the session.
  const std::filesystem::path& Folder() const { return Dir.Path(); }
  std::string Log(const std::string& name) const;

 private:
  std::vector<std::string> Environment() const;
  void StartKeeper();
  void EndAll();

  ScratchFolder Dir;
  pid_t Keeper = -1;
  int KeeperPipe = -1;
  std::string Display;
  std::string SessionBus;
  std::optional<ChildProgram> Xvfb;
  std::optional<ChildProgram> Bus;
  std::optional<ChildProgram> Launcher;
  bool Connected = false;
};

}  // namespace qnf::test
