/*
 * Collects header fields from raw response lines and answers questions about them. feed_line keeps
 * only the latest block, because each status line discards what came before. Names are stored in
 * lower case, and first_field compares exactly, so lookups must pass lower-case names.
 * content_length and media_type read the first field of a name, whereas collect_reported_headers
 * keeps the last reportable value.
 */
#include "http/response_headers.h"

#include "http/http_text.h"

namespace tessarin::http {
namespace {

bool is_ows(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (is_ows(s.front()) || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (is_ows(s.back()) || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// Lines must arrive in order, since a folded line extends the field before it.
void ResponseHeaderReader::feed_line(std::string_view line) {
  std::string_view content = line;
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
    content.remove_suffix(1);
  if (content.size() >= 5 && content.substr(0, 5) == "HTTP/") {
    // A new block: an interim answer, a redirect or the final response.
    fields_.clear();
    complete_ = false;
    status_ = 0;
    const std::size_t space = content.find(' ');
    if (space != std::string_view::npos) {
      int value = 0, digits = 0;
      // Reads at most three digits and stops at the first other character: "HTTP/1.1 200 OK" gives
      // 200, and no digits give 0.
      for (std::size_t i = space + 1; i < content.size() && digits < 3; ++i, ++digits) {
        if (content[i] < '0' || content[i] > '9') break;
        value = value * 10 + (content[i] - '0');
      }
      status_ = value;
    }
    return;
  }
  if (content.empty()) {
    complete_ = true;
    return;
  }
  // Tested before the colon search, so that a continuation holding ":" is not taken for a new
  // field. With no field before it, the line is dropped.
  if (is_ows(content.front())) {
    // An obsolete folded line continues the previous value.
    if (!fields_.empty()) {
      fields_.back().second += ' ';
      fields_.back().second += trim_ows(content);
    }
    return;
  }
  const std::size_t colon = content.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  fields_.emplace_back(lower_ascii(trim_ows(content.substr(0, colon))),
                       std::string(trim_ows(content.substr(colon + 1))));
}

std::optional<unsigned long long> ResponseHeaderReader::content_length() const {
  const std::string* value = first_field(fields_, "content-length");
  // Nineteen digits always fit in 64 bits, so the sum below cannot overflow. Signs, lists such as
  // "5, 5" and other non-digits give nullopt.
  if (value == nullptr || value->empty() || value->size() > 19) return std::nullopt;
  unsigned long long n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned long long>(c - '0');
  }
  return n;
}

// The pointer refers into the vector and is valid only until that changes.
const std::string* first_field(const std::vector<HeaderField>& fields, std::string_view name) {
  for (const auto& field : fields) {
    if (field.first == name) return &field.second;
  }
  return nullptr;
}

bool is_visible_ascii_value(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

std::vector<HeaderField> collect_reported_headers(const std::vector<HeaderField>& fields) {
  std::vector<HeaderField> out;
  for (const auto& [name, value] : fields) {
    // A skipped value replaces nothing, so an earlier acceptable one of the same name survives.
    if (!is_visible_ascii_value(value)) continue;
    bool replaced = false;
    for (auto& existing : out) {
      if (existing.first == name) {
        // Overwriting in place keeps the first position: a=1, b=2, a=3 becomes a=3, b=2.
        existing.second = value;
        replaced = true;
        break;
      }
    }
    if (!replaced) out.emplace_back(name, value);
  }
  return out;
}

std::optional<std::string> media_type(const std::vector<HeaderField>& fields) {
  const std::string* value = first_field(fields, "content-type");
  // The whole value is checked, so a bad byte in a parameter also rejects the type.
  if (value == nullptr || !is_visible_ascii_value(*value)) return std::nullopt;
  std::string_view type = *value;
  const std::size_t semicolon = type.find(';');
  if (semicolon != std::string_view::npos) type = type.substr(0, semicolon);
  // "text/html; charset=utf-8" gives "text/html"; letter case is kept, and an empty value gives an
  // empty string, not nullopt.
  return std::string(trim_ows(type));
}

}  // namespace tessarin::http
