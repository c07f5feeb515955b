// A private D-Bus session for one test process: starts its own dbus-daemon, points
// DBUS_SESSION_BUS_ADDRESS at it before anything connects, and stops it at the end (or, at the
// latest, when the test process ends). Tests in parallel processes thus never meet on one bus. Also
// small helpers to drive the default main context while acting as a peer on the bus.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>

namespace tessarin::testing {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // A new connection of its own (not the shared session connection), dispatching on the
  // thread-default main context of the caller.
  GDBusConnection* connect();

 private:
  GPid pid_ = 0;
  std::string address_;
};

// Iterates the default main context until `done` or the timeout; true when `done`.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
void pump_for(std::chrono::milliseconds duration);

// A method call made asynchronously while the default main context is iterated, so that the
// callee may live in this same thread. The reply (owned by the caller), or nullptr with `error`.
GVariant* call_and_pump(GDBusConnection* connection, const char* destination, const char* path,
                        const char* interface, const char* method, GVariant* parameters,
                        std::string* error = nullptr);

// Owns `name` on `connection`; true on success.
bool own_name(GDBusConnection* connection, const char* name);

}  // namespace tessarin::testing
