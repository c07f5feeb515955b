/*
 * Hands a link to the desktop's default handler through GIO and turns a GError into a failed
 * Status.
 */
#include <gio/gio.h>

#include <string>

#include "platform/links/system_link_opener.h"

namespace tessarin::platform {
namespace {

class GioLinkOpener final : public LinkOpener {
 public:
  Status open(std::string_view url) override {
    // The C call needs a terminated string, which a string_view does not promise.
    std::string link(url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(link.c_str(), nullptr, &error)) {
      std::string text = error != nullptr ? error->message : "no handler for web links";
      if (error != nullptr) g_error_free(error);
      return fail(text);
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<LinkOpener> make_system_link_opener() {
  return std::make_unique<GioLinkOpener>();
}

}  // namespace tessarin::platform
