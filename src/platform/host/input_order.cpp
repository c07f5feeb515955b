#include "platform/host/input_order.h"

#include <algorithm>

#include "common/log.h"
#include "platform/runtime/main_thread.h"

namespace tessarin::platform {
namespace {

constexpr const char* kWorld = "tessarin-input-order";
constexpr const char* kCounter =
    "(() => { let seen = 0; const count = () => { seen += 1; };"
    " window.addEventListener('keydown', count, true);"
    " window.addEventListener('keyup', count, true);"
    " globalThis.tessarinKeysSeen = () => seen; })();";
constexpr const char* kQuestion = "tessarinKeysSeen()";
// Keys after this long a pause start a new run: the page is asked for its count first.
constexpr std::int64_t kNewRunUs = 300'000;
// A count that stops growing this long below what was given (keys the page never counts, such as
// keys typed into an embedded frame of another origin) is taken as caught up. Long enough for a
// page busy with one long task on a loaded machine.
constexpr std::int64_t kStallUs = 1'000'000;
constexpr guint kAskAgainMs = 2;

bool is_button(GdkEventType type) {
  return type == GDK_BUTTON_PRESS || type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS;
}

}  // namespace

void InputOrder::add_counter(WebKitUserContentManager* content) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kCounter, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

InputOrder::InputOrder(WebKitWebView* view)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))), cancellable_(g_cancellable_new()) {
  GtkWidget* widget = GTK_WIDGET(view);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(widget, "key-release-event", G_CALLBACK(on_key), this);
  for (const char* signal :
       {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event"}) {
    g_signal_connect(widget, signal, G_CALLBACK(on_pointer), this);
  }
}

InputOrder::~InputOrder() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (ask_again_source_ != 0) g_source_remove(ask_again_source_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
  for (GdkEvent* event : held_) gdk_event_free(event);
}

void InputOrder::page_committed() {
  base_known_ = false;
  given_since_base_ = 0;
  last_key_us_ = 0;
  release_all_ = true;
  release();
  release_all_ = false;
}

// The web view hands a key back as a copy of the one it was given: same kind, time, key and
// modifiers. Each comes back at most once, so a match is used up. (Two presses of one key within
// the same millisecond would look alike; no hand types that fast.)
bool InputOrder::is_redelivery(const GdkEventKey& event) {
  for (KeySignature& seen : recent_) {
    if (seen.type == event.type && seen.time == event.time &&
        seen.keycode == event.hardware_keycode && seen.state == event.state) {
      seen = KeySignature{};
      return true;
    }
  }
  return false;
}

void InputOrder::count_key(const GdkEventKey& event) {
  recent_[recent_next_] = {event.type, event.time, event.hardware_keycode, event.state};
  recent_next_ = (recent_next_ + 1) % recent_.size();
  const std::int64_t now = g_get_monotonic_time();
  const bool base_asked = std::find(questions_.begin(), questions_.end(), true) != questions_.end();
  if ((!base_known_ || now - last_key_us_ > kNewRunUs) && !base_asked) {
    // Asked before the key goes to the page: the answer is the count without it.
    base_known_ = false;
    given_since_base_ = 0;
    ask(true);
  }
  given_since_base_ += 1;
  last_key_us_ = now;
}

// A key the view did not use comes back once more from the web view (for the window's own
// shortcuts): it is not given to the page again, and never waits.
gboolean InputOrder::on_key(GtkWidget* /*widget*/, GdkEventKey* event, gpointer self) {
  TESSARIN_ON_MAIN_THREAD("input order: a key");
  auto* order = static_cast<InputOrder*>(self);
  if (order->replaying_) {
    order->count_key(*event);
    return FALSE;
  }
  if (order->is_redelivery(*event)) return FALSE;
  if (!order->held_.empty()) {
    order->hold(reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }
  order->count_key(*event);
  return FALSE;
}

gboolean InputOrder::on_pointer(GtkWidget* /*widget*/, GdkEvent* event, gpointer self) {
  TESSARIN_ON_MAIN_THREAD("input order: the pointer");
  auto* order = static_cast<InputOrder*>(self);
  if (order->replaying_) return FALSE;
  if (order->held_.empty()) {
    if (!is_button(event->type)) return FALSE;
    const bool base_asked = std::find(order->questions_.begin(), order->questions_.end(), true) !=
                            order->questions_.end();
    if (order->base_known_ && !base_asked && order->given_since_base_ == 0) return FALSE;
  }
  order->hold(event);
  if (!order->asking_check()) order->ask(false);
  return TRUE;
}

void InputOrder::hold(const GdkEvent* event) {
  if (held_.empty()) {
    last_seen_ = -1;
    last_progress_us_ = g_get_monotonic_time();
  }
  held_.push_back(gdk_event_copy(event));
}

bool InputOrder::asking_check() const {
  return std::find(questions_.begin(), questions_.end(), false) != questions_.end() ||
         ask_again_source_ != 0;
}

void InputOrder::ask(bool base) {
  TESSARIN_ON_MAIN_THREAD("input order: asking the page");
  questions_.push_back(base);
  webkit_web_view_evaluate_javascript(view_, kQuestion, -1, kWorld, nullptr, cancellable_, on_count,
                                      this);
}

void InputOrder::on_count(GObject* view, GAsyncResult* result, gpointer self) {
  TESSARIN_ON_MAIN_THREAD("input order: the page's answer");
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_clear_error(&error);  // the window is gone, and `self` with it
    return;
  }
  g_clear_error(&error);
  // No answer (a page without the counter yet): nothing is known to wait for.
  std::int64_t seen = -1;
  if (value != nullptr) {
    if (jsc_value_is_number(value)) seen = static_cast<std::int64_t>(jsc_value_to_double(value));
    g_object_unref(value);
  }
  static_cast<InputOrder*>(self)->answered(seen);
}

void InputOrder::answered(std::int64_t seen) {
  if (questions_.empty()) return;
  const bool base = questions_.front();
  questions_.pop_front();
  if (base) {
    if (seen < 0) {
      // The page cannot count: hold nothing for keys given until the next run.
      base_known_ = false;
      given_since_base_ = 0;
    } else {
      base_ = seen;
      base_known_ = true;
    }
  }
  if (held_.empty()) return;
  if (!base && !asking_check()) check(seen);
}

void InputOrder::check(std::int64_t seen) {
  const std::int64_t now = g_get_monotonic_time();
  if (seen < 0 || !base_known_ || seen >= base_ + given_since_base_) {
    caught_up(std::max<std::int64_t>(seen, 0));
    return;
  }
  if (seen > last_seen_) {
    last_seen_ = seen;
    last_progress_us_ = now;
  } else if (now - last_progress_us_ > kStallUs) {
    log_line("input order: the page stopped counting keys; the pointer goes on");
    caught_up(seen);
    return;
  }
  ask_again_source_ = g_timeout_add(kAskAgainMs, on_ask_again, this);
}

gboolean InputOrder::on_ask_again(gpointer self) {
  auto* order = static_cast<InputOrder*>(self);
  order->ask_again_source_ = 0;
  order->ask(false);
  return G_SOURCE_REMOVE;
}

void InputOrder::caught_up(std::int64_t seen) {
  base_ = seen;
  base_known_ = true;
  given_since_base_ = 0;
  last_seen_ = -1;
  release();
}

// Hands the held input to the view in order; a button behind keys just handed over waits for
// the page to see them.
void InputOrder::release() {
  TESSARIN_ON_MAIN_THREAD("input order: handing input over");
  while (!held_.empty()) {
    GdkEvent* event = held_.front();
    if (!release_all_ && is_button(event->type) && given_since_base_ > 0) {
      last_progress_us_ = g_get_monotonic_time();
      if (!asking_check()) ask(false);
      return;
    }
    held_.pop_front();
    replaying_ = true;
    gtk_widget_event(GTK_WIDGET(view_), event);
    replaying_ = false;
    gdk_event_free(event);
  }
}

}  // namespace tessarin::platform
