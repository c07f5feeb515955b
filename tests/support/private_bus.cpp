/*
 * Starts a dbus-daemon child, reads its address from a pipe and exports it as the session bus for
 * this process. The helpers below let one thread be both caller and service: they iterate the
 * default main context without blocking, so a handler in the same thread can answer a call that is
 * still being waited for. Failing to start the daemon or to connect to it aborts the test program.
 */
#include "support/private_bus.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tessarin::testing {

namespace {

// In the bus's process before it runs: it is ended when the test process ends, however that
// ends (a crash, an abort, a time-out's kill, or a bus kept for the whole process on purpose).
void end_with_the_test_process(gpointer /*unused*/) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

}  // namespace

PrivateBus::PrivateBus() {
  // --nofork keeps the daemon in the spawned process, so pid_ is the one to signal and wait for.
  const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
  gint out_fd = -1;
  GError* error = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD keeps the daemon a direct child of this process, which the waitpid
  // in the destructor relies on.
  if (!g_spawn_async_with_pipes(
          nullptr, const_cast<char**>(argv), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                   G_SPAWN_STDERR_TO_DEV_NULL),
          end_with_the_test_process, nullptr, &pid_, nullptr, &out_fd, nullptr, &error)) {
    std::fprintf(stderr, "cannot start dbus-daemon: %s\n", error->message);
    std::abort();
  }
  FILE* out = fdopen(out_fd, "r");
  char line[1024] = {};
  if (out == nullptr || std::fgets(line, sizeof line, out) == nullptr) {
    std::fprintf(stderr, "dbus-daemon printed no address\n");
    std::abort();
  }
  std::fclose(out);
  address_ = line;
  while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r'))
    address_.pop_back();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateBus::~PrivateBus() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
  }
}

GDBusConnection* PrivateBus::connect() {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    std::fprintf(stderr, "cannot connect to the private bus: %s\n", error->message);
    std::abort();
  }
  return connection;
}

// `done` is checked before the deadline, so a condition that already holds succeeds even with a
// timeout of 0. The 1 ms sleep when no event was ready keeps the loop from spinning.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  pump_until([] { return false; }, duration);
}

GVariant* call_and_pump(GDBusConnection* connection, const char* destination, const char* path,
                        const char* interface, const char* method, GVariant* parameters,
                        std::string* error_text) {
  struct Outcome {
    bool done = false;
    GVariant* reply = nullptr;
    std::string error;
  } outcome;
  // The callback writes into `outcome` on this stack, so it has to run before the function
  // returns. The call gives up after 5000 ms, well within the 10000 ms of pumping below.
  g_dbus_connection_call(
      connection, destination, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error != nullptr) {
          out->error = error->message;
          g_error_free(error);
        }
        out->done = true;
      },
      &outcome);
  pump_until([&] { return outcome.done; }, std::chrono::milliseconds(10000));
  if (error_text != nullptr) *error_text = outcome.error;
  return outcome.reply;
}

// A blocking call works here because the daemon itself answers it, not a handler in this thread.
// Code 1 means the connection has just become the owner; a name held by another, or already owned
// by this connection, gives false.
bool own_name(GDBusConnection* connection, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply == nullptr) return false;
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code == 1;
}

}  // namespace tessarin::testing
