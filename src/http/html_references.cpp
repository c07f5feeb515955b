/*
 * Replaces the character references in a text by their UTF-8. The decoder copies the stretches
 * between ampersands and asks read_character_reference about each ampersand; the hash index of the
 * named references is built here once and then shared.
 */
#include "http/html_references.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "http/named_references.h"
#include "http/reference_index.h"

namespace tessarin::http {
namespace {

// UTF-8 of a code point, appended in one piece.
void append_code_point(std::string& out, char32_t cp) {
  char bytes[4];
  std::size_t n = 0;
  if (cp < 0x80) {
    bytes[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC takes this branch and becomes E2 82 AC.
    bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  out.append(bytes, n);
}

}  // namespace

namespace references_detail {

NameIndex::NameIndex() {
  const auto table = named_references();
  // A power of two, so that size - 1 works as a mask, and at least four times the names: 1000
  // names give 4096 slots. The empty slots this leaves end the probing loop below.
  std::size_t size = 1;
  while (size < table.size() * 4) size <<= 1;
  slots_.assign(size, Slot{});
  for (const NamedReference& entry : table) {
    const Key key = key_of(entry.name);
    std::size_t at = hash(key) & (size - 1);
    while (slots_[at].found.length != 0) at = (at + 1) & (size - 1);
    slots_[at] = Slot{key,
                      {entry.first, entry.second, static_cast<std::uint32_t>(entry.name.size()),
                       entry.name.back() != ';'},
                      entry.name.data()};
  }
}

// Built on the first call; later calls and other threads get the same index.
const NameIndex& name_index() {
  static const NameIndex kIndex;
  return kIndex;
}

}  // namespace references_detail

std::string decode_html_entities(std::string_view text, ReferencePlace place) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) break;
    out.append(text, pos, amp - pos);
    pos = amp;
    if (const auto reference = read_character_reference(text, pos, place)) {
      append_code_point(out, reference->first);
      if (reference->second != 0) append_code_point(out, reference->second);
      // Skips the whole reference, so an ampersand it decoded to is not read again and escaped
      // text loses one level only.
      pos += reference->length;
    } else {
      out += '&';
      ++pos;
    }
  }
  out.append(text, pos, std::string_view::npos);
  return out;
}

}  // namespace tessarin::http
