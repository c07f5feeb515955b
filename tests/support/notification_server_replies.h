// The answers the stub notification servers of the tests give to every method but Notify, as a
// plain desktop notification server gives them.
#pragma once

#include <gio/gio.h>

#include <string_view>

namespace tessarin::testing {

// CloseNotification: answered, then NotificationClosed with the reason "closed by a call" (3).
inline void reply_notification_closed(GDBusConnection* connection,
                                      GDBusMethodInvocation* invocation, guint32 id) {
  g_dbus_method_invocation_return_value(invocation, nullptr);
  g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "NotificationClosed",
                                g_variant_new("(uu)", id, 3u), nullptr);
}

// GetCapabilities (a body, with markup), and GetServerInformation for any other method.
inline void reply_server_description(std::string_view method, GDBusMethodInvocation* invocation) {
  if (method == "GetCapabilities") {
    const gchar* caps[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "stub", "tessarin", "1", "1.2"));
  }
}

}  // namespace tessarin::testing
