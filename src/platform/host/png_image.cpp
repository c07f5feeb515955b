/*
 * Feeds the whole PNG to a gdk-pixbuf loader, gives the picture an alpha channel and copies it
 * into a tightly packed RgbaImage.
 */
#include "platform/host/png_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace tessarin::platform {

Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (loader == nullptr) {
    std::string text = error != nullptr ? error->message : "no PNG loader";
    g_clear_error(&error);
    return fail(std::move(text));
  }
  bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error);
  // A loader has to be closed before its last reference goes, even after a failed write. In that
  // case `error` is already set, so close gets null and the first error is kept.
  bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  if (!written || !closed) {
    std::string text = error != nullptr ? error->message : "cannot decode the image";
    g_clear_error(&error);
    g_object_unref(loader);
    return fail(std::move(text));
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  // The loader owns `decoded`; gdk_pixbuf_add_alpha makes a new pixbuf, which outlives the loader.
  // FALSE means no colour is turned transparent.
  GdkPixbuf* pixbuf = decoded != nullptr ? gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0) : nullptr;
  g_object_unref(loader);
  if (pixbuf == nullptr) return fail(std::string("cannot decode the image"));
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  image.rgba.reserve(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Rows may be padded, so the step is the stride while only width * 4 bytes are copied.
    const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
    image.rgba.insert(image.rgba.end(), row, row + std::size_t{image.width} * 4);
  }
  g_object_unref(pixbuf);
  return image;
}

}  // namespace tessarin::platform
