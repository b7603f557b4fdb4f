#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "transport/PortTrace.h"

namespace qnf::window {

// The trace of each command a window runs, written to the user's state folder while the command
// runs; only the last few are kept, so the folder never grows without bound.
class TCommandTraces {
 public:
  static constexpr int kKept = 5;

  explicit TCommandTraces(std::filesystem::path folder) : Folder(std::move(folder)) {}
  ~TCommandTraces() { Finish(); }
  TCommandTraces(const TCommandTraces&) = delete;
  TCommandTraces& operator=(const TCommandTraces&) = delete;

  // A new trace for `command`, recorded from UDPPort. When the folder cannot be written there is
  // no trace: a trace is no reason to refuse a command.
  void Start(std::string_view command);
  // Closes the trace and detaches it from UDPPort.
  void Finish();
  // The file of the running or last command; empty when there was none.
  const std::filesystem::path& LastPath() const { return Path; }
  const std::filesystem::path& FolderPath() const { return Folder; }

 private:
  void DropOldest() const;

  std::filesystem::path Folder;
  std::filesystem::path Path;
  std::ofstream File;
  std::unique_ptr<TPortTrace> Trace;
};

// A trace's file name: local time to the millisecond, then the command, so that names sort by
// time.
std::string TraceFileName(std::string_view command);

}  // namespace qnf::window
