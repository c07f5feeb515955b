// Keeps the pointer behind the keys typed before it. The web view hands the page one key at a
// time, each once the page has handled the one before, but sends a click at once: while the page
// is busy a click overtook keys still waiting in the view, moved the focus, and those keys landed
// in the field clicked. Here a button press (and whatever input follows it) waits until the page
// has seen every key the view was given before it. The page counts the key events it sees in a
// script world of its own; the view is asked for that count while something waits.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <deque>

namespace tessarin::platform {

class InputOrder {
 public:
  // Adds the page's key counter to `content` (before the view is made with it).
  static void add_counter(WebKitUserContentManager* content);

  // Watches the input of `view` (and keeps a reference to it).
  explicit InputOrder(WebKitWebView* view);
  ~InputOrder();
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

  // A new page: its counter starts again from nothing.
  void page_committed();

 private:
  struct KeySignature {
    GdkEventType type = GDK_NOTHING;
    guint32 time = 0;
    guint16 keycode = 0;
    guint state = 0;
  };

  static gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean on_pointer(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_count(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_ask_again(gpointer self);

  bool is_redelivery(const GdkEventKey& event);
  void count_key(const GdkEventKey& event);
  void hold(const GdkEvent* event);
  void ask(bool base);
  void answered(std::int64_t seen);
  void check(std::int64_t seen);
  void caught_up(std::int64_t seen);
  void release();
  bool asking_check() const;

  WebKitWebView* view_;
  GCancellable* cancellable_;
  std::deque<GdkEvent*> held_;
  bool replaying_ = false;
  bool release_all_ = false;
  // The page's count when it was last known to hold every key given before, and the keys given
  // to the view since; the page has caught up when its count reaches the sum.
  std::int64_t base_ = 0;
  std::int64_t given_since_base_ = 0;
  bool base_known_ = false;
  // The questions on their way, in order (true: the count before a new run of keys).
  std::deque<bool> questions_;
  guint ask_again_source_ = 0;
  std::int64_t last_seen_ = -1;
  std::int64_t last_progress_us_ = 0;
  std::int64_t last_key_us_ = 0;
  std::array<KeySignature, 32> recent_{};
  std::size_t recent_next_ = 0;
};

}  // namespace tessarin::platform
