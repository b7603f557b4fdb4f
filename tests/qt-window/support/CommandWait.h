#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <chrono>

#include "shell/uMainForm.h"

// Lets the window run, as it would for the user, until the command it started has ended; false
// when it had not ended within `limit`. Something must post events meanwhile (the engine does,
// and so does a MessageBoxCatcher's timer).
inline bool WaitUntilIdle(TfUpdate& window,
                          std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  QElapsedTimer waited;
  waited.start();
  while (window.Busy() && waited.elapsed() < limit.count()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return !window.Busy();
}
