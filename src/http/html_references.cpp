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

namespace tessarin::http {
namespace {

constexpr std::size_t kLongestName = 32;       // "CounterClockwiseContourIntegral;"
constexpr std::size_t kLongestLegacyName = 6;  // "curren", "middot", ... (no ";")

using references_detail::is_ascii_alphanumeric;

// The named references by name: an open-addressing table four times the size of the list,
// built on first use and only read afterwards (a page may hold a reference every few bytes).
// A slot keeps the name's first and last eight bytes, its length and what it stands for, so
// that a probe compares a few words; only names longer than 16 bytes compare their middle too.
class NameIndex {
 public:
  struct Found {
    char32_t first = 0;
    char32_t second = 0;
    std::uint32_t length = 0;  // 0: no name
    bool legacy = false;       // without ";"
  };

  NameIndex() {
    const auto table = named_references();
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

  // The name text[at, at + length), whose first eight bytes (fewer at the end of the text) are
  // `word` as first_bytes() reads them.
  Found find(std::string_view text, std::size_t at, std::size_t length, std::uint64_t word) const {
    const Key key{prefix(word, length),
                  length > 8 ? first_bytes(text, at + length - 8) : std::uint64_t{0}};
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(key) & mask; slots_[i].found.length != 0; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.key.head != key.head || slot.key.tail != key.tail || slot.found.length != length) {
        continue;
      }
      if (length <= 16 ||
          text.substr(at + 8, length - 16) == std::string_view(slot.name + 8, length - 16)) {
        return slot.found;
      }
    }
    return Found{};
  }

  // Up to eight bytes of `text` from `at`, the first in the lowest byte, zeros past its end.
  static std::uint64_t first_bytes(std::string_view text, std::size_t at) {
    std::uint64_t word = 0;
    if (std::endian::native == std::endian::little && text.size() - at >= 8) {
      std::memcpy(&word, text.data() + at, 8);
      return word;
    }
    for (std::size_t i = 0; i < 8 && at + i < text.size(); ++i) {
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[at + i])) << (8 * i);
    }
    return word;
  }

 private:
  struct Key {
    std::uint64_t head = 0;  // the first eight bytes, zeros after a shorter name
    std::uint64_t tail = 0;  // the last eight bytes of a name longer than eight, else 0
  };
  struct Slot {
    Key key;
    Found found;
    const char* name = nullptr;
  };

  static std::uint64_t prefix(std::uint64_t word, std::size_t length) {
    return length >= 8 ? word : word & ((std::uint64_t{1} << (8 * length)) - 1);
  }

  static Key key_of(std::string_view name) {
    return Key{prefix(first_bytes(name, 0), name.size()),
               name.size() > 8 ? first_bytes(name, name.size() - 8) : std::uint64_t{0}};
  }

  static std::size_t hash(const Key& key) {
    std::uint64_t h = key.head * 0x9E3779B97F4A7C15ULL;
    h ^= key.tail * 0xC2B2AE3D27D4EB4FULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  std::vector<Slot> slots_;
};

const NameIndex& name_index() {
  static const NameIndex kIndex;
  return kIndex;
}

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

std::optional<CharacterReference> named_reference(std::string_view text, std::size_t pos,
                                                  ReferencePlace place) {
  const std::string_view rest = text.substr(pos + 1, kLongestName);
  // A name is letters and digits with an optional final ";": no longer candidate can match.
  std::size_t run = 0;
  while (run < rest.size() && is_ascii_alphanumeric(rest[run])) ++run;
  const NameIndex& index = name_index();
  const std::uint64_t word = NameIndex::first_bytes(text, pos + 1);
  NameIndex::Found entry;
  if (run < rest.size() && rest[run] == ';') entry = index.find(text, pos + 1, run + 1, word);
  // Without ";" only the legacy names can match, and none is longer than six.
  for (std::size_t length = std::min(run, kLongestLegacyName); entry.length == 0 && length > 0;
       --length) {
    entry = index.find(text, pos + 1, length, word);
  }
  if (entry.length == 0) return std::nullopt;
  const std::size_t after = pos + 1 + entry.length;
  if (place == ReferencePlace::kAttribute && entry.legacy && after < text.size() &&
      (text[after] == '=' || is_ascii_alphanumeric(text[after]))) {
    return std::nullopt;
  }
  return CharacterReference{entry.first, entry.second, 1 + entry.length};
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
