// Test tool: a tray host on the session bus. It owns org.kde.StatusNotifierWatcher, waits up to
// 30 seconds for an item to register, then either clicks the menu entry with the given label
//   tray_host click "Quit Tessarin"
// or left-clicks the icon
//   tray_host activate
// Exit status 0 when the click was delivered.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr const char* kWatcherXml = R"xml(
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
</interface></node>)xml";

std::string registered;

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const gchar* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  registered = service;
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

std::optional<int> find_label(GVariant* node, const std::string& label) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  std::optional<int> found;
  const gchar* text = nullptr;
  if (g_variant_lookup(props, "label", "&s", &text) && label == text) found = id;
  for (gsize i = 0; !found && i < g_variant_n_children(children); ++i) {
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

}  // namespace

int main(int argc, char** argv) {
  bool click = argc == 3 && std::strcmp(argv[1], "click") == 0;
  bool activate = argc == 2 && std::strcmp(argv[1], "activate") == 0;
  if (!click && !activate) {
    std::fprintf(stderr, "usage: %s click LABEL | activate\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "tray_host: %s\n", error->message);
    return 2;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {&on_method, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                    nullptr, nullptr, nullptr);
  g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                               nullptr, nullptr, nullptr, nullptr);
  gint64 deadline = g_get_monotonic_time() + 30 * G_TIME_SPAN_SECOND;
  while (registered.empty() && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  if (registered.empty()) {
    std::fprintf(stderr, "tray_host: no item registered\n");
    return 1;
  }
  GVariant* reply = nullptr;
  if (activate) {
    reply = g_dbus_connection_call_sync(
        bus, registered.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
        g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  } else {
    GVariant* layout = g_dbus_connection_call_sync(
        bus, registered.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (layout == nullptr) {
      std::fprintf(stderr, "tray_host: GetLayout: %s\n", error->message);
      return 1;
    }
    GVariant* root = g_variant_get_child_value(layout, 1);
    std::optional<int> id = find_label(root, argv[2]);
    g_variant_unref(root);
    g_variant_unref(layout);
    if (!id) {
      std::fprintf(stderr, "tray_host: no menu entry %s\n", argv[2]);
      return 1;
    }
    reply = g_dbus_connection_call_sync(
        bus, registered.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  }
  if (reply == nullptr) {
    std::fprintf(stderr, "tray_host: %s\n", error->message);
    return 1;
  }
  g_variant_unref(reply);
  return 0;
}
