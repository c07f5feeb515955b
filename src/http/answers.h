// Answer records of the REST bridge, the byte fetch and the link preview, written through their
// `fields()` (common/json_write.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_keyed.h"

namespace tessarin::http {

// The server's answer: its status, the reported headers by name and the body as text.
struct ApiHttpAnswer {
  long status = 0;
  json::TextKeyed<std::string> headers;
  std::string body;
  static constexpr std::string_view kTypeName = "ApiHttpAnswer";
  template <typename F>
  static void fields(F&& field, ApiHttpAnswer& r) {
    field("status", r.status);
    field("headers", r.headers);
    field("body", r.body);
  }
};

struct HttpBytesAnswer {
  long status = 0;
  std::optional<std::string> content_type;  // null: no readable content-type field
  std::string data_b64;
  std::size_t size_bytes = 0;
  static constexpr std::string_view kTypeName = "HttpBytesAnswer";
  template <typename F>
  static void fields(F&& field, HttpBytesAnswer& r) {
    field("status", r.status);
    field("contentType", r.content_type);
    field("dataB64", r.data_b64);
    field("sizeBytes", r.size_bytes);
  }
};

// A page's preview; each text is null when the page does not give it.
struct LinkPreview {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> image_url;
  std::optional<std::string> site_name;
  static constexpr std::string_view kTypeName = "LinkPreview";
  template <typename F>
  static void fields(F&& field, LinkPreview& r) {
    field("url", r.url);
    field("title", r.title);
    field("description", r.description);
    field("imageUrl", r.image_url);
    field("siteName", r.site_name);
  }
};

}  // namespace tessarin::http
