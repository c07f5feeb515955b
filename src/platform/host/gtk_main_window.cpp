/*
 * Carries out window requests as direct GTK calls on the one window handed over at construction.
 * Every method passes TESSARIN_ON_MAIN_THREAD before it touches GTK, whose calls belong on that
 * thread. Only set_icon has failure paths.
 */
#include "platform/host/gtk_main_window.h"

#include <string>

#include "platform/runtime/main_thread.h"

namespace tessarin::platform {

void GtkMainWindow::show() {
  TESSARIN_ON_MAIN_THREAD("window: show");
  gtk_widget_show(GTK_WIDGET(window_));
}

void GtkMainWindow::hide() {
  TESSARIN_ON_MAIN_THREAD("window: hide");
  gtk_widget_hide(GTK_WIDGET(window_));
}

void GtkMainWindow::unminimize() {
  TESSARIN_ON_MAIN_THREAD("window: unminimize");
  gtk_window_deiconify(window_);
}

void GtkMainWindow::focus() {
  TESSARIN_ON_MAIN_THREAD("window: focus");
  gtk_window_present(window_);
}

// A minimised (iconified) window is still mapped as far as the toolkit is concerned, so it
// counts as visible, as on the other platforms.
bool GtkMainWindow::is_visible() {
  TESSARIN_ON_MAIN_THREAD("window: is visible");
  return gtk_widget_get_visible(GTK_WIDGET(window_));
}

void GtkMainWindow::set_startup_id(std::string_view id) {
  TESSARIN_ON_MAIN_THREAD("window: startup id");
  // The view need not end in a null byte, so GTK gets a temporary string that lives until the call
  // returns.
  gtk_window_set_startup_id(window_, std::string(id).c_str());
}

Status GtkMainWindow::request_attention() {
  TESSARIN_ON_MAIN_THREAD("window: attention");
  gtk_window_set_urgency_hint(window_, TRUE);
  return {};
}

Status GtkMainWindow::set_icon(const RgbaImage& image) {
  TESSARIN_ON_MAIN_THREAD("window: icon");
  if (!image.well_formed()) {
    return fail("invalid icon: " + std::to_string(image.width) + "x" +
                std::to_string(image.height) + " with " + std::to_string(image.rgba.size()) +
                " bytes of pixels");
  }
  // g_bytes_new copies the pixels, so the icon does not depend on how long `image` lives.
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  // Rows are packed without padding: at 4 bytes a pixel, a 16-pixel row takes 64 bytes.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  // The pixbuf holds its own reference to the bytes.
  g_bytes_unref(bytes);
  if (pixbuf == nullptr) return fail(std::string("cannot make an icon of the image"));
  gtk_window_set_icon(window_, pixbuf);
  // The window keeps its own reference too.
  g_object_unref(pixbuf);
  return {};
}

}  // namespace tessarin::platform
