// Test tool: a notification server on the session bus (org.freedesktop.Notifications) that
// writes every call it gets to a file, one JSON object a line:
//   {"call":"notify","id":N,"summary":"...","body":"...","icon":"...","actions":K,"hints":[...]}
//   {"call":"close","id":N}
//   notification_stub FILE    runs until it is killed
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include "support/notification_server_interface.h"
#include "support/notification_server_replies.h"

namespace {

// Opened by main before the object is registered, so on_method can write to it without a null
// check.
FILE* out = nullptr;
// Incremented before use, so the first notification gets id 1; the protocol reserves 0 as invalid.
guint32 next_id = 0;

std::string json_text(const char* text) {
  std::string quoted = "\"";
  for (const char* c = text; *c != '\0'; ++c) {
    auto byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += *c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      quoted += escaped;
    } else {
      quoted += *c;
    }
  }
  return quoted + "\"";
}

void on_method(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
               gpointer) {
  std::string_view name = method;
  if (name == "Notify") {
    const gchar* icon = nullptr;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    // "&s" borrows the string from parameters, so these pointers must not be freed.
    g_variant_get_child(parameters, 2, "&s", &icon);
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    // Unlike the borrowed strings, these two are new references, released below once the line is
    // written.
    GVariant* actions = g_variant_get_child_value(parameters, 5);
    GVariant* hints = g_variant_get_child_value(parameters, 6);
    std::string hint_names;
    GVariantIter iter;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_iter_init(&iter, hints);
    // The loop call frees the previous value on each pass and the last one at the end; leaving
    // early with break would leak it.
    while (g_variant_iter_loop(&iter, "{&sv}", &key, &value)) {
      hint_names += (hint_names.empty() ? "" : ",") + json_text(key);
    }
    guint32 id = ++next_id;
    // The actions number counts array strings, not buttons: one action is a key and a label, so it
    // gives 2.
    std::fprintf(out,
                 "{\"call\":\"notify\",\"id\":%u,\"summary\":%s,\"body\":%s,\"icon\":%s,"
                 "\"actions\":%zu,\"hints\":[%s]}\n",
                 id, json_text(summary).c_str(), json_text(body).c_str(), json_text(icon).c_str(),
                 g_variant_n_children(actions), hint_names.c_str());
    // Flushed before the reply, so a caller that has its id can already find the line, and killing
    // the process loses nothing logged.
    std::fflush(out);
    g_variant_unref(actions);
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    std::fprintf(out, "{\"call\":\"close\",\"id\":%u}\n", id);
    std::fflush(out);
    tessarin::testing::reply_notification_closed(connection, invocation, id);
  } else {
    tessarin::testing::reply_server_description(name, invocation);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  // Append mode keeps the lines of earlier runs.
  out = std::fopen(argv[1], "a");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "notification_stub: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info =
      g_dbus_node_info_new_for_xml(tessarin::testing::kNotificationServerXml, nullptr);
  static const GDBusInterfaceVTable vtable = {&on_method, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name finds it
  // answering.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);
  g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                               nullptr, nullptr, nullptr, nullptr);
  // Blocks until an event arrives. Calls are dispatched here, on the main thread, so out and
  // next_id need no lock.
  for (;;) g_main_context_iteration(nullptr, TRUE);
}
