/*
 * Collects the accessibility events Qt sends to a bridge linked into the program itself; the macro
 * must precede the Qt headers so that the plugin is built as a static one. The bridge passes each
 * event to a static function, which appends it to the recorder currently alive or drops it when
 * there is none. Queries then filter that list by type, keeping arrival order.
 */
#define QT_STATICPLUGIN
#include "qt-window/support/AccessibilityEvents.h"

#include <QAccessibleBridgePlugin>
#include <QtPlugin>
#include <atomic>

namespace {

AccessibilityEvents* Current = nullptr;
std::atomic<bool> Loaded = false;

class LoggingBridge : public QAccessibleBridge {
 public:
  void setRootObject(QAccessibleInterface*) override {}
  void notifyAccessibilityUpdate(QAccessibleEvent* event) override {
    AccessibilityEvents::Record(event);
  }
};

}  // namespace

class LoggingBridgePlugin : public QAccessibleBridgePlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "LoggingBridge.json")

 public:
  QAccessibleBridge* create(const QString&) override {
    // Set only when Qt asks for the bridge, so linking the plugin in is not enough to make
    // BridgeLoaded() true.
    Loaded = true;
    // Qt deletes its bridges only where the platform cleans its accessibility up, which the
    // offscreen one never does; kept here, the bridge stays reachable instead of leaking.
    Created = new LoggingBridge;
    return Created;
  }

 private:
  static inline QAccessibleBridge* Created = nullptr;
};

Q_IMPORT_PLUGIN(LoggingBridgePlugin)

AccessibilityEvents::AccessibilityEvents() {
  Current = this;
}

AccessibilityEvents::~AccessibilityEvents() {
  Current = nullptr;
}

bool AccessibilityEvents::BridgeLoaded() {
  return Loaded;
}

std::vector<AccessibilityEvents::Seen> AccessibilityEvents::Of(QAccessible::Event type) const {
  std::vector<Seen> found;
  for (const Seen& seen : Events) {
    if (seen.Type == type) found.push_back(seen);
  }
  return found;
}

void AccessibilityEvents::Record(QAccessibleEvent* event) {
  if (!Current) return;
  // Object is a borrowed pointer that recording does not keep alive.
  Seen seen{event->type(), event->object(), {}, {}};
  // The type justifies the downcast; other events leave both texts empty.
  if (event->type() == QAccessible::TextUpdated) {
    const auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
    seen.Removed = update->textRemoved();
    seen.Inserted = update->textInserted();
  }
  Current->Events.push_back(seen);
}

#include "AccessibilityEvents.moc"
