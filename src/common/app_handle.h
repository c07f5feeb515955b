// The application as handlers see it: events to the page, the main window, the exit request
// and the main thread. The real implementation is the GTK host; the headless harness and
// the tests provide their own.
#pragma once

#include <functional>
#include <string_view>

#include "common/json_value.h"
#include "common/result.h"
#include "common/rgba_image.h"

namespace tessarin {

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
  // Visible on screen; a minimised window counts as visible.
  virtual bool is_visible() = 0;
  // Critical user attention (the urgency hint); cleared when the window gains focus.
  virtual Status request_attention() = 0;
  // Sets a copy of `image` as the window's icon. Windows that cannot carry an icon refuse.
  virtual Status set_icon(const RgbaImage& /*image*/) { return fail("window icon not supported"); }
  // The desktop's startup-notification id of the launch that asked for this window, given
  // before the window is shown so that the desktop lets it come to the front.
  virtual void set_startup_id(std::string_view /*id*/) {}
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Delivers a named event with a JSON payload to every page. Safe from any thread.
  virtual Status emit(std::string_view event, const json::Ordered& payload) = 0;
  // Asks the event loop to end with `code`; false when the request cannot be delivered.
  virtual bool request_exit(int code) = 0;
  // The window "main", or nullptr when there is none.
  virtual MainWindow* main_window() = 0;
  // Runs `task` on the main thread (soon, never inline). Safe from any thread.
  virtual void post_to_main(std::function<void()> task) = 0;
};

}  // namespace tessarin
