/*
 * Reads and drives a window's accessibility objects through libatspi calls, turning GLib strings,
 * references and errors into C++ values. Reads of a single object are the base; the tree walks
 * reach further objects through Children and recurse. Application is the way in: it gives the
 * object of one process, from which a walk can start. Events come separately, when PumpUntil runs
 * the default main context and EventLog::Arrived is called from it. libatspi must be initialised
 * before any of this is used.
 */
#include "accessibility/AtSpiTree.h"

#include <thread>

namespace qnf::test::atspi {

namespace {

// An answer from libatspi that must be freed, and its error dropped: a window that has gone or
// an object without the interface reads as empty, and the test says what it expected.
std::string Take(gchar* text, GError* error) {
  if (error) g_error_free(error);
  if (!text) return {};
  std::string result = text;
  g_free(text);
  return result;
}

constexpr auto kPumpPause = std::chrono::milliseconds(5);

// Two spaces a level, so an object at depth 2 starts after four; a parent's line comes before its
// children's.
void AddOutline(AtspiAccessible* object, int depth, std::string& out) {
  out += std::string(2 * depth, ' ') + RoleName(Role(object)) + " \"" + Name(object) + "\"\n";
  for (const Object& child : Children(object)) AddOutline(child.get(), depth + 1, out);
}

}  // namespace

// Empties the main context without blocking, then asks `done`, so events already queued are seen
// first and `done` is asked at least once even with a zero wait. The deadline is looked at only
// between rounds, so a slow `done` can run past it.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPumpPause);
  }
}

std::string Name(AtspiAccessible* object) {
  GError* error = nullptr;
  gchar* name = atspi_accessible_get_name(object, &error);
  return Take(name, error);
}

std::string Description(AtspiAccessible* object) {
  GError* error = nullptr;
  gchar* description = atspi_accessible_get_description(object, &error);
  return Take(description, error);
}

AtspiRole Role(AtspiAccessible* object) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(object, &error);
  if (error) g_error_free(error);
  return role;
}

std::string RoleName(AtspiRole role) {
  gchar* name = atspi_role_get_name(role);
  return Take(name, nullptr);
}

bool HasState(AtspiAccessible* object, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  if (!states) return false;
  const bool has = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return has;
}

// A child that cannot be read, perhaps gone since the count was taken, is left out. The result may
// therefore be shorter than the count, and positions in it need not be libatspi's indexes.
std::vector<Object> Children(AtspiAccessible* object) {
  std::vector<Object> children;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(object, &error);
  if (error) {
    g_error_free(error);
    return children;
  }
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
    if (error) {
      g_error_free(error);
      // GLib wants the error null again before the next call may set it.
      error = nullptr;
    }
    if (child) children.emplace_back(child);
  }
  return children;
}

std::string Shown(AtspiAccessible* object) {
  std::string shown = Name(object) + "\n" + Description(object);
  if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
    GError* error = nullptr;
    // An end of -1 means up to the end of the text.
    gchar* all = atspi_text_get_text(text, 0, -1, &error);
    shown += "\n" + Take(all, error);
    g_object_unref(text);
  }
  return shown;
}

Object Find(AtspiAccessible* root, const std::function<bool(AtspiAccessible*)>& match) {
  // `root` is only borrowed, so the result takes a reference of its own; that also keeps a match
  // alive once the Children list it came from is destroyed.
  if (match(root)) return Object(static_cast<AtspiAccessible*>(g_object_ref(root)));
  for (const Object& child : Children(root)) {
    if (Object found = Find(child.get(), match)) return found;
  }
  return nullptr;
}

Object FindByRoleAndName(AtspiAccessible* root, AtspiRole role, const std::string& name) {
  // The name is asked for only when the role fits, which spares a read for the other objects.
  return Find(
      root, [&](AtspiAccessible* object) { return Role(object) == role && Name(object) == name; });
}

std::string Outline(AtspiAccessible* root) {
  std::string out;
  AddOutline(root, 0, out);
  return out;
}

Object Application(pid_t pid) {
  const Object desktop(atspi_get_desktop(0));
  for (Object& application : Children(desktop.get())) {
    GError* error = nullptr;
    const guint owner = atspi_accessible_get_process_id(application.get(), &error);
    if (error) {
      g_error_free(error);
      // One application that cannot answer must not hide those after it.
      continue;
    }
    if (owner == static_cast<guint>(pid)) {
      // Every read goes to the window itself: what a reader hears is what the window says now.
      atspi_accessible_set_cache_mask(application.get(), ATSPI_CACHE_NONE);
      // A unique_ptr cannot be copied, so the match is moved out of the list, which then releases
      // the others.
      return std::move(application);
    }
  }
  return nullptr;
}

bool DoAction(AtspiAccessible* object, const std::string& action, std::string& error) {
  AtspiAction* actions = atspi_accessible_get_action_iface(object);
  if (!actions) {
    error = "no actions";
    return false;
  }
  GError* gerror = nullptr;
  const gint count = atspi_action_get_n_actions(actions, &gerror);
  std::string names;
  bool done = false;
  // Ends at the first success or error: a failed count never enters the loop, and a set error is
  // never passed to another call.
  for (gint i = 0; i < count && !done && !gerror; ++i) {
    const std::string name = Take(atspi_action_get_action_name(actions, i, nullptr), nullptr);
    names += " \"" + name + "\"";
    if (name == action) done = atspi_action_do_action(actions, i, &gerror);
  }
  g_object_unref(actions);
  if (gerror) {
    error = gerror->message;
    g_error_free(gerror);
    return false;
  }
  if (!done) error = "no action \"" + action + "\" among" + names;
  return done;
}

bool SetText(AtspiAccessible* object, const std::string& text, std::string& error) {
  AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object);
  if (!editable) {
    error = "not editable";
    return false;
  }
  GError* gerror = nullptr;
  const bool set = atspi_editable_text_set_text_contents(editable, text.c_str(), &gerror);
  g_object_unref(editable);
  if (gerror) {
    error = gerror->message;
    g_error_free(gerror);
    return false;
  }
  if (!set) error = "refused";
  return set;
}

std::optional<ValueReading> ReadValue(AtspiAccessible* object) {
  AtspiValue* value = atspi_accessible_get_value_iface(object);
  if (!value) return std::nullopt;
  GError* error = nullptr;
  ValueReading reading;
  reading.Current = atspi_value_get_current_value(value, &error);
  // Each further read needs the one before to have succeeded, so a failure gives no reading rather
  // than a half-filled one.
  if (!error) reading.Minimum = atspi_value_get_minimum_value(value, &error);
  if (!error) reading.Maximum = atspi_value_get_maximum_value(value, &error);
  g_object_unref(value);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  return reading;
}

// The listener holds `this` as a bare pointer, so the log must stay at one address while
// registered.
EventLog::EventLog(std::vector<std::string> types, std::function<void(const Event&)> seen)
    : Types(std::move(types)), Seen(std::move(seen)) {
  Listener = atspi_event_listener_new(&EventLog::Arrived, this, nullptr);
  for (const std::string& type : Types) {
    atspi_event_listener_register(Listener, type.c_str(), nullptr);
  }
}

EventLog::~EventLog() {
  for (const std::string& type : Types) {
    atspi_event_listener_deregister(Listener, type.c_str(), nullptr);
  }
  g_object_unref(Listener);
}

// The event is this callback's to free, so its type, text and a reference to its source are taken
// out first. Data that is not a string, such as a number, gives an empty Text.
void EventLog::Arrived(AtspiEvent* event, void* self) {
  auto& log = *static_cast<EventLog*>(self);
  Event arrived{
      event->type ? event->type : "",
      Object(event->source ? static_cast<AtspiAccessible*>(g_object_ref(event->source)) : nullptr),
      G_VALUE_HOLDS_STRING(&event->any_data) && g_value_get_string(&event->any_data)
          ? g_value_get_string(&event->any_data)
          : ""};
  g_boxed_free(ATSPI_TYPE_EVENT, event);
  // `Seen` runs before the event is stored, so Events does not hold it yet; what it is handed is
  // moved from right afterwards, so it must not keep the reference.
  if (log.Seen) log.Seen(arrived);
  log.Events.push_back(std::move(arrived));
}

}  // namespace qnf::test::atspi
