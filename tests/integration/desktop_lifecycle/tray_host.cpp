// Test tool: the tray host's side of the session bus.
//   tray_host serve            owns org.kde.StatusNotifierWatcher with a host registered, takes
//                              item registrations and runs until it is killed
//   tray_host click "LABEL"    clicks the menu entry with that label of the tray item on the bus
//   tray_host activate         left-clicks the tray item's icon
// The clicks find the item by its bus name ("org.kde.StatusNotifierItem-...") within 30 seconds
// and exit with status 0 when the click was delivered.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Acts as one of two parties on the session bus. As the watcher it exports the interface described
// here and then answers calls from the GLib main loop, with on_method storing the registration
// that on_property reports. As the clicking side it makes blocking calls: find_item gets the
// item's bus name, and then either Activate is called on it or menu_layout fetches the menu,
// find_label turns the label into an entry id and a "clicked" event is sent for that id.
constexpr const char* kWatcherXml = R"xml(
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>)xml";

// The service name from the latest registration, empty before the first. A later registration
// replaces it, so at most one item is ever listed.
std::string registered;

// The method name goes unchecked because the interface declares a single method, and GDBus rejects
// calls that don't fit the declaration.
void on_method(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const gchar* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  // The "&s" format only borrows the text from `parameters`; this assignment makes the copy that
  // later property reads use.
  registered = service;
  g_dbus_method_invocation_return_value(invocation, nullptr);
  g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher",
                                "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                g_variant_new("(s)", service), nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* property, GError**, gpointer) {
  std::string_view name = property;
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  const gchar* items[] = {registered.c_str(), nullptr};
  // The explicit length yields an empty array before any registration, rather than an array
  // holding one empty name.
  return g_variant_new_strv(items, registered.empty() ? 0 : 1);
}

// Never returns; the int result only lets main hand over to it in a return statement.
int serve(GDBusConnection* bus) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {&on_method, &on_property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                    nullptr, nullptr, nullptr);
  // The name is requested after the object is registered, so a client that sees the name appear
  // finds the object already there.
  g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                               nullptr, nullptr, nullptr, nullptr);
  // TRUE makes each iteration sleep until there is work; the callbacks above are dispatched from
  // here.
  for (;;) g_main_context_iteration(nullptr, TRUE);
}

// The bus name of a tray item, waiting up to 30 seconds for one to appear.
std::optional<std::string> find_item(GDBusConnection* bus) {
  gint64 deadline = g_get_monotonic_time() + 30 * G_TIME_SPAN_SECOND;
  while (g_get_monotonic_time() < deadline) {
    // A failed call gives null, which counts as no item yet and is tried again after the pause.
    GVariant* names = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    std::optional<std::string> found;
    if (names != nullptr) {
      GVariantIter* iter = nullptr;
      const gchar* name = nullptr;
      g_variant_get(names, "(as)", &iter);
      while (!found && g_variant_iter_next(iter, "&s", &name)) {
        // Assigning to `found` copies the name, which is needed because `name` points into
        // `names`, released below. The first name with the prefix wins.
        if (g_str_has_prefix(name, "org.kde.StatusNotifierItem-")) found = name;
      }
      g_variant_iter_free(iter);
      g_variant_unref(names);
    }
    if (found) return found;
    g_usleep(100 * 1000);
  }
  return std::nullopt;
}

// Answers the id of the first entry with this label, testing a node before its children. A node is
// a tuple of id, property dictionary and child array.
std::optional<int> find_label(GVariant* node, const std::string& label) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // The "@" formats hand out new references to both containers, so each is released at the end.
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  std::optional<int> found;
  const gchar* text = nullptr;
  // The comparison is exact, including any access-key underscore: an entry stored as "_Quit" isn't
  // found as "Quit". A node without a string label is passed over, but its children are still
  // searched.
  if (g_variant_lookup(props, "label", "&s", &text) && label == text) found = id;
  for (gsize i = 0; !found && i < g_variant_n_children(children); ++i) {
    // Each array element is a variant wrapping the child node, hence two steps to unpack it and
    // two references to release.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    found = find_label(child, label);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return found;
}

// The menu's layout; the item exports its menu shortly after it owns its name.
GVariant* menu_layout(GDBusConnection* bus, const std::string& item, GError** error) {
  gint64 deadline = g_get_monotonic_time() + 10 * G_TIME_SPAN_SECOND;
  for (;;) {
    // Asks for the layout from the root entry 0, with depth -1 for the whole tree and an empty
    // name list for all properties.
    GVariant* layout = g_dbus_connection_call_sync(
        bus, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error);
    // After the 10 seconds the last failure is returned with `error` still set, since the caller
    // prints its message.
    if (layout != nullptr || g_get_monotonic_time() > deadline) return layout;
    // GLib expects an empty error before each call, so the previous failure is dropped before
    // trying again.
    g_clear_error(error);
    g_usleep(100 * 1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool click = argc == 3 && std::strcmp(argv[1], "click") == 0;
  bool activate = argc == 2 && std::strcmp(argv[1], "activate") == 0;
  bool host = argc == 2 && std::strcmp(argv[1], "serve") == 0;
  if (!click && !activate && !host) {
    std::fprintf(stderr, "usage: %s serve | click LABEL | activate\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "tray_host: %s\n", error->message);
    return 2;
  }
  if (host) return serve(bus);
  // From here on failures exit with 1; wrong usage and a missing session bus exit with 2.
  std::optional<std::string> item = find_item(bus);
  if (!item) {
    std::fprintf(stderr, "tray_host: no tray item on the bus\n");
    return 1;
  }
  GVariant* reply = nullptr;
  if (activate) {
    reply = g_dbus_connection_call_sync(
        bus, item->c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
        g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  } else {
    GVariant* layout = menu_layout(bus, *item, &error);
    if (layout == nullptr) {
      std::fprintf(stderr, "tray_host: GetLayout: %s\n", error->message);
      return 1;
    }
    // The reply holds the layout's revision number first and the root node second, hence index 1.
    GVariant* root = g_variant_get_child_value(layout, 1);
    std::optional<int> id = find_label(root, argv[2]);
    g_variant_unref(root);
    g_variant_unref(layout);
    if (!id) {
      std::fprintf(stderr, "tray_host: no menu entry %s\n", argv[2]);
      return 1;
    }
    reply = g_dbus_connection_call_sync(
        bus, item->c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  }
  // Covers both kinds of click. A reply shows that the item answered the call, not that the action
  // behind it has finished.
  if (reply == nullptr) {
    std::fprintf(stderr, "tray_host: %s\n", error->message);
    return 1;
  }
  g_variant_unref(reply);
  return 0;
}
