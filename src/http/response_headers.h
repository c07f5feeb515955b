// The header block of an HTTP response as the client receives it, line by line, and the
// rules by which the commands read header fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessarin::http {

// One field: the name lower-cased (ASCII letters), the value as received without the
// surrounding white space.
using HeaderField = std::pair<std::string, std::string>;

// Reads the raw lines of one or more header blocks (redirects and interim answers each bring
// their own); after the last block it holds the fields of the final response in arrival order.
class ResponseHeaderReader {
 public:
  // One raw line including its line end.
  void feed_line(std::string_view line);

  const std::vector<HeaderField>& header_fields() const { return fields_; }
  // The status of the block being read or last read; 0 before any status line.
  int status() const { return status_; }
  // True once the blank line that ends a block has been read.
  bool block_complete() const { return complete_; }
  // The declared body length of the current block, when it gave a valid one.
  std::optional<unsigned long long> content_length() const;

 private:
  std::vector<HeaderField> fields_;
  int status_ = 0;
  bool complete_ = false;
};

// The first field of that name, or nullptr.
const std::string* first_field(const std::vector<HeaderField>& fields, std::string_view name);

// True when every byte is from 32 to 126 or a horizontal tab.
bool is_visible_ascii_value(std::string_view value);

// The fields as the REST bridge reports them: values with other bytes skipped, a later value
// of a name replacing the earlier one.
std::vector<HeaderField> collect_reported_headers(const std::vector<HeaderField>& fields);

// The media type of the first content-type field (the text before the first ";", trimmed),
// or nullopt when there is no such field or its value holds bytes outside the visible range.
std::optional<std::string> media_type(const std::vector<HeaderField>& fields);

}  // namespace tessarin::http
