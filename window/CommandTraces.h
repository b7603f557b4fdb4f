#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "transport/PortTrace.h"

namespace qnf::window {

// The trace of each command a window runs, written to the user's state folder while the command
// runs; only the newest are kept, so the folder never grows without bound. Started and finished
// on the engine's thread; the file's name may be asked for from any thread.
class TCommandTraces {
 public:
  // The newest 50 traces are kept, or fewer when those would take more than 20 MiB.
  static constexpr int kKept = 50;
  static constexpr std::uintmax_t kKeptBytes = 20 * 1024 * 1024;

  explicit TCommandTraces(std::filesystem::path folder, int kept = kKept,
                          std::uintmax_t keptBytes = kKeptBytes)
      : Folder(std::move(folder)), Kept(kept), KeptBytes(keptBytes) {}
  ~TCommandTraces() { Finish(); }
  TCommandTraces(const TCommandTraces&) = delete;
  TCommandTraces& operator=(const TCommandTraces&) = delete;

  // A new trace for `header`'s command, recorded from UDPPort. When the folder cannot be written
  // there is no trace: a trace is no reason to refuse a command.
  void Start(const TraceHeader& header);
  // Ends the trace with the command's outcome, closes it and detaches it from UDPPort.
  void Finish(const TraceOutcome& outcome);
  // The same without an outcome, for a command that never came to its end.
  void Finish();
  // The file of the running or last command; empty when there was none.
  std::filesystem::path LastPath() const {
    std::lock_guard lock(PathLock);
    return Path;
  }
  const std::filesystem::path& FolderPath() const { return Folder; }

 private:
  void Close();
  void DropOldest() const;

  std::filesystem::path Folder;
  int Kept;
  std::uintmax_t KeptBytes;
  mutable std::mutex PathLock;
  std::filesystem::path Path;
  std::ofstream File;
  std::unique_ptr<TPortTrace> Trace;
};

// A trace's file name: local time to the millisecond, then the command, so that names sort by
// time.
std::string TraceFileName(std::string_view command);

}  // namespace qnf::window
