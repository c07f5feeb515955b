// Answer records of the REST bridge, the byte fetch and the link preview, written through their
// `fields()` (common/json_write.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/record_fields.h"
#include "common/text_keyed.h"

namespace tessarin::http {

// The server's answer: its status, the reported headers by name and the body as text.
struct ApiHttpAnswer {
  long status = 0;
  json::TextKeyed<std::string> headers;
  std::string body;
  TESSARIN_RECORD_FIELDS(ApiHttpAnswer, (status, "status"), (headers, "headers"), (body, "body"));
};

struct HttpBytesAnswer {
  long status = 0;
  std::optional<std::string> content_type;  // null: no readable content-type field
  std::string data_b64;
  std::size_t size_bytes = 0;
  TESSARIN_RECORD_FIELDS(HttpBytesAnswer, (status, "status"), (content_type, "contentType"),
                         (data_b64, "dataB64"), (size_bytes, "sizeBytes"));
};

// A page's preview; each text is null when the page does not give it.
struct LinkPreview {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> image_url;
  std::optional<std::string> site_name;
  TESSARIN_RECORD_FIELDS(LinkPreview, (url, "url"), (title, "title"), (description, "description"),
                         (image_url, "imageUrl"), (site_name, "siteName"));
};

}  // namespace tessarin::http
