/*
 * Writes lifecycle messages to two places, the process log and an application event. The two
 * public log helpers differ only in level and share log_at.
 */
#include "lifecycle/debug_log.h"

#include <string>

#include "common/log.h"

namespace tessarin::lifecycle {
namespace {

// The log line comes first and does not depend on the event, so the message survives a failed
// emit.
void log_at(AppHandle& app, std::string_view level, std::string_view message) {
  log_line("lifecycle", message);
  (void)emit_debug_log(app, level, "lifecycle", message);
}

}  // namespace

Status emit_debug_log(AppHandle& app, std::string_view level, std::string_view category,
                      std::string_view message) {
  json::Ordered payload = json::Ordered::object();
  payload["level"] = std::string(level);
  payload["category"] = std::string(category);
  payload["message"] = std::string(message);
  return app.emit(kDebugLogEvent, payload);
}

void log_lifecycle(AppHandle& app, std::string_view message) {
  log_at(app, "info", message);
}

void log_lifecycle_error(AppHandle& app, std::string_view message) {
  log_at(app, "error", message);
}

}  // namespace tessarin::lifecycle
