// Reading the JSON plaintext of a store file, with errors that name where the reader stopped:
// the reader's message, " at line ", the line, " column ", the column.
#pragma once

#include <string>
#include <string_view>

#include "common/json_value.h"
#include "common/result.h"

namespace tessarin::store {

// Parses one JSON text (only white space may follow the value).
Result<json::Value> parse_json_file_text(std::string_view text);
// The reader's message for a value that parsed but does not fit its record, positioned at the
// end of the text (where the reader stopped).
std::string json_file_error(std::string_view text, std::string_view message);

}  // namespace tessarin::store
