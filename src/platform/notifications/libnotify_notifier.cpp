// Desktop notifications over libnotify. Linux has no per-application permission for them, so
// permission is always granted. The notification server interprets a body as markup, so the
// body is escaped to show exactly the text the page gave.
#include <libnotify/notify.h>

#include <algorithm>
#include <vector>

#include "platform/notifications/desktop_notifier.h"
#include "platform/runtime/main_thread.h"

namespace tessarin::platform {
namespace {

// The message is copied before the error that owns it is freed; `fallback` stands in when
// libnotify set no error.
std::string take_error(GError* error, const char* fallback) {
  std::string text = error != nullptr ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

// Keeps one reference per open notification in shown_, until the server reports it closed,
// cancel_all takes it or the service ends.
class LibnotifyNotifier final : public DesktopNotifier {
 public:
  // Drops handlers and references only; the notifications themselves are not asked to close.
  ~LibnotifyNotifier() override {
    for (NotifyNotification* shown : shown_) release(shown);
  }

  Result<bool> is_permission_granted() override { return true; }
  Result<NotificationPermission> permission_state() override {
    return NotificationPermission::kGranted;
  }
  Result<NotificationPermission> request_permission() override {
    return NotificationPermission::kGranted;
  }

  Status show(const Notification& notification) override {
    TESSARIN_ON_MAIN_THREAD("notifications: show");
    // libnotify is initialised by the first show, and a failed attempt is repeated by the next
    // one.
    if (!notify_is_initted() && !notify_init("Tessarin")) return fail("notifications unavailable");
    gchar* body = g_markup_escape_text(notification.body.c_str(),
                                       static_cast<gssize>(notification.body.size()));
    NotifyNotification* shown = notify_notification_new(notification.title.c_str(), body, nullptr);
    g_free(body);
    GError* error = nullptr;
    if (!notify_notification_show(shown, &error)) {
      // This notification never reached shown_ and has no handler yet, so a plain unref is enough.
      g_object_unref(shown);
      return fail(take_error(error, "the notification server refused the notification"));
    }
    g_signal_connect(shown, "closed", G_CALLBACK(&LibnotifyNotifier::on_closed), this);
    shown_.push_back(shown);
    return {};
  }

  Status cancel_all() override {
    TESSARIN_ON_MAIN_THREAD("notifications: cancel");
    std::vector<NotifyNotification*> open;
    // The list is emptied before any close call, so a "closed" signal that arrives meanwhile finds
    // no entry in on_closed and leaves the reference to this loop. Otherwise both would release
    // it.
    open.swap(shown_);
    Status first_failure;
    for (NotifyNotification* shown : open) {
      GError* error = nullptr;
      if (!notify_notification_close(shown, &error) && first_failure.ok()) {
        first_failure = fail(take_error(error, "the notification could not be closed"));
      }
      g_clear_error(&error);
      release(shown);
    }
    return first_failure;
  }

 private:
  void release(NotifyNotification* shown) {
    // The handler carries a raw `this`, so it is disconnected first, in case something else keeps
    // the notification alive after our reference is gone.
    g_signal_handlers_disconnect_by_data(shown, this);
    g_object_unref(shown);
  }

  static void on_closed(NotifyNotification* shown, gpointer data) {
    TESSARIN_ON_MAIN_THREAD("notifications: closed");
    auto* self = static_cast<LibnotifyNotifier*>(data);
    auto found = std::find(self->shown_.begin(), self->shown_.end(), shown);
    // Not listed means that cancel_all has already taken it over.
    if (found == self->shown_.end()) return;
    self->shown_.erase(found);
    // The signal emission holds its own reference, so dropping ours inside the handler does not
    // free the object under it.
    self->release(shown);
  }

  std::vector<NotifyNotification*> shown_;
};

}  // namespace

std::string_view permission_text(NotificationPermission permission) {
  switch (permission) {
    case NotificationPermission::kGranted:
      return "granted";
    case NotificationPermission::kDenied:
      return "denied";
    case NotificationPermission::kPrompt:
      return "prompt";
  }
  return "prompt";
}

std::unique_ptr<DesktopNotifier> make_desktop_notifier() {
  return std::make_unique<LibnotifyNotifier>();
}

}  // namespace tessarin::platform
