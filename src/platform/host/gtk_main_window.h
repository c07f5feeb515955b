// The window "main" on GTK.
#pragma once

#include <gtk/gtk.h>

#include "common/app_handle.h"

namespace tessarin::platform {

// Forwards MainWindow calls to a GTK window; the definitions expect the main thread.
class GtkMainWindow final : public MainWindow {
 public:
  explicit GtkMainWindow(GtkWindow* window) : window_(window) {}

  void show() override;
  void hide() override;
  void unminimize() override;
  void focus() override;
  bool is_visible() override;
  Status request_attention() override;
  Status set_icon(const RgbaImage& image) override;
  void set_startup_id(std::string_view id) override;

  GtkWindow* gtk_window() const { return window_; }

 private:
  // Borrowed: no reference is taken or dropped here, so the window has to outlive this object's
  // use of it.
  GtkWindow* window_;
};

}  // namespace tessarin::platform
