/*
 * Decodes the text one code point at a time and appends a short escape, the original bytes or a
 * hex escape, with prints() deciding between the last two.
 */
#include "lifecycle/marker_quote.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace tessarin::lifecycle {
namespace {

bool prints(UChar32 c) {
  // The plain space is itself a U_SPACE_SEPARATOR, which the switch rejects, so it is accepted
  // first.
  if (c == ' ') return true;
  // Combining marks have categories the switch does not list, so without this test U+0301 would
  // count as printing.
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return false;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string quote_marker(std::string_view text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    std::int32_t start = offset;
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c >= 0 && prints(c)) {
      out.append(
          text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c < 0 ? 0xfffd : c));
      out += escaped;
    }
  }
  out += "\"";
  return out;
}

}  // namespace tessarin::lifecycle
