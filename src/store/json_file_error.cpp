/*
 * Parses with json::parse and, only on failure, again with nlohmann, whose byte position
 * at_position turns into a line and column.
 */
#include "store/json_file_error.h"

#include <nlohmann/json.hpp>

namespace tessarin::store {
namespace {

std::string at_position(std::string_view text, std::size_t offset, std::string_view message) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return std::string(message) + " at line " + std::to_string(line) + " column " +
         std::to_string(column);
}

}  // namespace

Result<json::Value> parse_json_file_text(std::string_view text) {
  auto parsed = json::parse(text);
  if (parsed.ok()) return std::move(parsed).value();
  // Ask the parser again for the byte at which it stopped.
  std::size_t offset = text.size();
  std::string message = parsed.error();
  try {
    // If this parse succeeds, the first message stands, placed at the end of the text.
    auto reparsed = nlohmann::json::parse(text);
    (void)reparsed;
  } catch (const nlohmann::json::parse_error& e) {
    offset = e.byte == 0 ? 0 : e.byte - 1;
    std::string what = e.what();
    // Drops the library's prefix with its own position, since at_position appends one.
    auto cut = what.find(": ", what.find("parse error"));
    if (cut != std::string::npos) message = what.substr(cut + 2);
  } catch (const std::exception& e) {
    message = e.what();
  }
  return fail(at_position(text, offset, message));
}

std::string json_file_error(std::string_view text, std::string_view message) {
  return at_position(text, text.size(), message);
}

}  // namespace tessarin::store
