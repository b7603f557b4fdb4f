#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qnf::window {

// Where the trace of each command a window runs goes, in the user's state folder; the engine
// writes it while the command runs. Only the newest are kept, so the folder never grows without
// bound. Named and pruned on the engine's thread; the file's name may be asked for from any
// thread.
class TCommandTraces {
 public:
  // The newest 50 traces are kept, or fewer when those would take more than 20 MiB.
  static constexpr int kKept = 50;
  static constexpr std::uintmax_t kKeptBytes = 20 * 1024 * 1024;

  explicit TCommandTraces(std::filesystem::path folder, int kept = kKept,
                          std::uintmax_t keptBytes = kKeptBytes)
      : Folder(std::move(folder)), Kept(kept), KeptBytes(keptBytes) {}
  ~TCommandTraces() = default;
  TCommandTraces(const TCommandTraces&) = delete;
  TCommandTraces& operator=(const TCommandTraces&) = delete;

  // The file for a new trace of `command`, its folder made; none when the folder cannot be
  // written: a trace is no reason to refuse a command.
  std::optional<std::filesystem::path> Next(std::string_view command);
  // The command's trace is written and closed: the oldest go, now that its size is known.
  void Done() const { DropOldest(); }
  // The trace named last was never written.
  void Unwritten();
  // The file of the running or last command; empty when there was none.
  std::filesystem::path LastPath() const {
    std::lock_guard lock(PathLock);
    return Path;
  }
  const std::filesystem::path& FolderPath() const { return Folder; }

 private:
  void DropOldest() const;

  std::filesystem::path Folder;
  int Kept;
  std::uintmax_t KeptBytes;
  mutable std::mutex PathLock;
  std::filesystem::path Path;
};

// A trace's file name: local time to the millisecond, then the command, so that names sort by
// time.
std::string TraceFileName(std::string_view command);

}  // namespace qnf::window
