// The character encoding of a fetched page, found as a browser finds it, and the page's text
// decoded from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/encoding_labels.h"

namespace tessarin::http {

// The encoding a label names (surrounding ASCII white space and ASCII case ignored).
std::optional<PageEncoding> encoding_for_label(std::string_view label);

// The page's encoding: a byte order mark first, then the charset parameter of the content type
// (`content_type` as received), then the first meta tag that declares one (<meta charset> or
// <meta http-equiv="content-type" content="...; charset=...">, comments passed over), and
// UTF-8 when none of them names a known encoding. A meta tag naming UTF-16 means UTF-8, and
// x-user-defined means windows-1252.
PageEncoding sniff_page_encoding(std::string_view bytes, std::string_view content_type);

// The bytes decoded from `encoding` into UTF-8, each invalid sequence replaced by U+FFFD; a
// leading byte order mark of the encoding is dropped.
std::string decode_page_bytes(std::string_view bytes, PageEncoding encoding);

}  // namespace tessarin::http
