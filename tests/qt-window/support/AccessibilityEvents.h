#pragma once

#include <QAccessible>
#include <QObject>
#include <QString>
#include <vector>

// What the window tells assistive technology while one of these lives: every accessibility event
// as a platform's bridge gets it (a bridge plugin built into the tests, which Qt loads as it
// loads the system's), whether or not a screen reader is running.
class AccessibilityEvents {
 public:
  struct Seen {
    QAccessible::Event Type;
    QObject* Object;
    // Of a text replaced (QAccessible::TextUpdated).
    QString Removed;
    QString Inserted;
  };

  AccessibilityEvents();
  ~AccessibilityEvents();
  AccessibilityEvents(const AccessibilityEvents&) = delete;
  AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

  std::vector<Seen> Of(QAccessible::Event type) const;
  // Whether the bridge is in place: without it nothing would be seen, whatever the window did.
  static bool BridgeLoaded();

  static void Record(QAccessibleEvent* event);

 private:
  std::vector<Seen> Events;
};
