/*
 * Gives each of three termination signals its own source on the default main context; a dispatch
 * goes through on_signal to the one handler that the three sources share.
 */
#include "platform/process/termination_signals.h"

#include <glib-unix.h>
#include <signal.h>

#include <memory>

namespace tessarin::platform {
namespace {

struct Route {
  std::shared_ptr<std::function<void(int)>> handler;
  int signal;
};

gboolean on_signal(gpointer data) {
  auto* route = static_cast<Route*>(data);
  (*route->handler)(route->signal);
  // Keeps the source installed, so a repeated signal is delivered too.
  return G_SOURCE_CONTINUE;
}

}  // namespace

void route_termination_signals(std::function<void(int signal)> on_signal_handler) {
  auto handler = std::make_shared<std::function<void(int)>>(std::move(on_signal_handler));
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    GSource* source = g_unix_signal_source_new(signal);
    // Below default priority, so that the work queued before the loop started runs first.
    g_source_set_priority(source, G_PRIORITY_DEFAULT + 1);
    // The source owns its Route and deletes it through the destroy callback; the shared_ptr inside
    // keeps the handler alive while a source still needs it.
    g_source_set_callback(source, &on_signal, new Route{handler, signal},
                          [](gpointer data) { delete static_cast<Route*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }
}

}  // namespace tessarin::platform
