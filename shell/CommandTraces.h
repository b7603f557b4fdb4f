#pragma once

#include <QString>
#include <fstream>
#include <memory>

#include "transport/PortTrace.h"

// The trace of each command the window runs, written to the user's state folder while the
// command runs; only the last few are kept, so the folder never grows without bound.
class TCommandTraces {
 public:
  static constexpr int kKept = 5;

  explicit TCommandTraces(QString folder) : Folder(std::move(folder)) {}
  ~TCommandTraces() { Finish(); }
  TCommandTraces(const TCommandTraces&) = delete;
  TCommandTraces& operator=(const TCommandTraces&) = delete;

  // A new trace for `command`, recorded from UDPPort. When the folder cannot be written there is
  // no trace: a trace is no reason to refuse a command.
  void Start(const QString& command);
  // Closes the trace and detaches it from UDPPort.
  void Finish();
  // The file of the running or last command; empty when there was none.
  QString LastPath() const { return Path; }

 private:
  void DropOldest() const;

  QString Folder;
  QString Path;
  std::ofstream File;
  std::unique_ptr<TPortTrace> Trace;
};
