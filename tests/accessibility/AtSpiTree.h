#pragma once

// What a screen reader does with a window, through libatspi: walk its tree, read names, roles,
// values and texts, type, press, and hear its events. Small RAII over libatspi's objects.

#include <atspi/atspi.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qnf::test::atspi {

struct Unref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
using Object = std::unique_ptr<AtspiAccessible, Unref>;

// Lets the events that have come in be delivered, until `done` or `wait` has passed; whether it
// is done.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds wait);

std::string Name(AtspiAccessible* object);
std::string Description(AtspiAccessible* object);
AtspiRole Role(AtspiAccessible* object);
std::string RoleName(AtspiRole role);
bool HasState(AtspiAccessible* object, AtspiStateType state);
std::vector<Object> Children(AtspiAccessible* object);

// Whatever the object shows as text: its name, its description and its text, one after another.
std::string Shown(AtspiAccessible* object);

// The first object, `root` included, depth first, that `match` takes; null when none does.
Object Find(AtspiAccessible* root, const std::function<bool(AtspiAccessible*)>& match);
Object FindByRoleAndName(AtspiAccessible* root, AtspiRole role, const std::string& name);

// The tree under `root`, one object a line (role "name"), for a failure's message.
std::string Outline(AtspiAccessible* root);

// The application of the process `pid` on the desktop; null while it has none there.
Object Application(pid_t pid);

// Does the object's action named `action` ("Press", ...); false, with `error` said, when it has
// none of that name or it fails.
bool DoAction(AtspiAccessible* object, const std::string& action, std::string& error);

// Replaces the whole text of an editable text, as typing it would.
bool SetText(AtspiAccessible* object, const std::string& text, std::string& error);

// A value's current figure and its range; nothing when the object has no value.
struct ValueReading {
  double Current = 0;
  double Minimum = 0;
  double Maximum = 0;
};
std::optional<ValueReading> ReadValue(AtspiAccessible* object);

// One event as it arrived: its type, its object and the text it carried, if any.
struct Event {
  std::string Type;
  Object Source;
  std::string Text;
};

// Listens for events of the given types ("object:text-changed:insert", ...) while it lives; each
// arriving event is handed to `seen` (which may read the tree) and kept in Events.
class EventLog {
 public:
  explicit EventLog(std::vector<std::string> types, std::function<void(const Event&)> seen = {});
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  std::vector<Event> Events;

 private:
  static void Arrived(AtspiEvent* event, void* self);
  std::vector<std::string> Types;
  std::function<void(const Event&)> Seen;
  AtspiEventListener* Listener = nullptr;
};

}  // namespace qnf::test::atspi
