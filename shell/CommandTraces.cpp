/*
 * Gives each command a log file of its own and attaches it to UDPPort until the trace is finished.
 * Start ends the previous trace before it opens the next, and deletes old files only once the new
 * one is open, so the new one counts among those kept.
 */
#include "shell/CommandTraces.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "transport/ComPort.h"

namespace {

constexpr auto kTracePattern = "*.log";

}  // namespace

void TCommandTraces::Start(const QString& command) {
  Finish();
  Path.clear();
  if (!QDir().mkpath(Folder)) return;
  // Names sort by time, so the oldest are the first in the listing.
  const QString name =
      QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss-zzz") + '-' + command + ".log";
  const QString path = QDir(Folder).filePath(name);
  File.open(QFile::encodeName(path).toStdString(), std::ios::out | std::ios::trunc);
  if (!File) return;
  Path = path;
  Trace = std::make_unique<TPortTrace>(File);
  Trace->Begin(command.toStdString());
  UDPPort.Trace = Trace.get();
  DropOldest();
}

void TCommandTraces::Finish() {
  if (!Trace) return;
  if (UDPPort.Trace == Trace.get()) UDPPort.Trace = nullptr;
  Trace->Finish();
  // The trace was made on File, so it goes before File closes.
  Trace.reset();
  File.close();
}

void TCommandTraces::DropOldest() const {
  const QDir folder(Folder);
  const QStringList traces = folder.entryList({kTracePattern}, QDir::Files, QDir::Name);
  // With 7 files and kKept at 5, indexes 0 and 1 are removed, the two oldest.
  for (qsizetype i = 0; i + kKept < traces.size(); ++i) QFile::remove(folder.filePath(traces[i]));
}
