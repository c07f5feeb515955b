/*
 * Decodes PNG bytes through a GdkPixbufLoader into tightly packed RGBA rows, adding an opaque
 * alpha channel when the image has none.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/tray/system_tray.h"

namespace tessarin::platform {

Result<TrayImage> decode_png_image(std::span<const std::uint8_t> png) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (loader == nullptr) {
    std::string text = error != nullptr ? error->message : "no PNG loader";
    g_clear_error(&error);
    return fail(text);
  }
  bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
                 gdk_pixbuf_loader_close(loader, &error);
  GdkPixbuf* pixbuf = written ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // Also reached when both calls succeeded but no picture came out; error is then null and the
  // fixed text is used.
  if (pixbuf == nullptr) {
    std::string text = error != nullptr ? error->message : "not a PNG image";
    g_clear_error(&error);
    if (!written) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return fail(text);
  }
  // Either branch yields a reference of its own, so the one unref at the end fits both.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                     : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  TrayImage image;
  image.width = gdk_pixbuf_get_width(rgba);
  image.height = gdk_pixbuf_get_height(rgba);
  int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    // Rows may be padded up to the stride. Only width * 4 bytes are copied, 88 for a width of 22,
    // so the result has no gaps.
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    image.rgba.insert(image.rgba.end(), row, row + static_cast<std::ptrdiff_t>(image.width) * 4);
  }
  g_object_unref(rgba);
  g_object_unref(loader);
  return image;
}

}  // namespace tessarin::platform
