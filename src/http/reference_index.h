// The index of the HTML standard's named character references and read_character_reference,
// inline: a page may hold a reference every few bytes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "http/html_references.h"

namespace tessarin::http::references_detail {

inline constexpr std::size_t kLongestName = 32;       // "CounterClockwiseContourIntegral;"
inline constexpr std::size_t kLongestLegacyName = 6;  // "curren", "middot", ... (no ";")

// The named references by name: an open-addressing table four times the size of the list.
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

  NameIndex();  // built from the table of named references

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

  // A name of at most eight bytes, given as prefix(word, length): its first eight bytes then
  // tell it whole. Nothing when no name is that.
  const Found* find_short(std::uint64_t head, std::size_t length) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(Key{head, 0}) & mask; slots_[i].found.length != 0;
         i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.key.head == head && slot.key.tail == 0 && slot.found.length == length) {
        return &slot.found;
      }
    }
    return nullptr;
  }

  static std::uint64_t prefix(std::uint64_t word, std::size_t length) {
    return length >= 8 ? word : word & ((std::uint64_t{1} << (8 * length)) - 1);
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

  static Key key_of(std::string_view name) {
    return Key{prefix(first_bytes(name, 0), name.size()),
               name.size() > 8 ? first_bytes(name, name.size() - 8) : std::uint64_t{0}};
  }

  static std::size_t hash(const Key& key) {
    std::uint64_t h = key.head * 0x9E3779B97F4A7C15ULL;
    h ^= key.tail * 0xC2B2AE3D27D4EB4FULL;
    h ^= h >> 32;
    return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ULL) >> 40);  // the mixed high bits
  }

  std::vector<Slot> slots_;
};

// How many of the eight bytes of `word` (the first in the lowest byte) are ASCII letters or
// digits before the first that is not, all eight tested at once.
inline std::size_t alphanumeric_run(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  // Each byte without its top bit, so that adding below 0x80 carries into no other byte.
  const std::uint64_t low = word & ~kHigh;
  const auto in_range = [&](std::uint64_t x, unsigned char first, unsigned char last) {
    // The top bit of a byte is set when x >= first, and set again when x > last.
    return (x + kOnes * (0x80 - first)) & ~(x + kOnes * (0x7F - last)) & kHigh;
  };
  const std::uint64_t alphanumeric =
      (in_range(low, '0', '9') | in_range(low | (kOnes * 0x20), 'a', 'z')) & ~word & kHigh;
  return static_cast<std::size_t>(std::countr_zero(~alphanumeric & kHigh)) / 8;
}

// The one index, built on first use and only read afterwards.
const NameIndex& name_index();

// The common shape of named_reference below: eight bytes of text after the "&" and a name that
// ends within them (with its ";" or, for a legacy name, before the byte that ends the run).
// Nothing when the shape does not hold or no name is found; the caller then takes the long way.
inline std::optional<CharacterReference> short_named_reference(std::string_view text,
                                                               std::size_t pos,
                                                               ReferencePlace place,
                                                               bool& decided) {
  decided = false;
  if (std::endian::native != std::endian::little || text.size() - (pos + 1) < 8) {
    return std::nullopt;
  }
  std::uint64_t word = 0;
  std::memcpy(&word, text.data() + pos + 1, 8);
  const std::size_t run = alphanumeric_run(word);
  if (run == 8) return std::nullopt;
  decided = true;
  const NameIndex& index = name_index();
  if (static_cast<char>(word >> (8 * run)) == ';') {
    if (const auto* found = index.find_short(NameIndex::prefix(word, run + 1), run + 1)) {
      return CharacterReference{found->first, found->second, run + 2};
    }
  }
  for (std::size_t length = std::min(run, kLongestLegacyName); length > 0; --length) {
    const auto* found = index.find_short(NameIndex::prefix(word, length), length);
    if (found == nullptr) continue;
    const char after = static_cast<char>(word >> (8 * length));
    if (place == ReferencePlace::kAttribute && (after == '=' || is_ascii_alphanumeric(after))) {
      return std::nullopt;
    }
    return CharacterReference{found->first, found->second, length + 1};
  }
  return std::nullopt;
}

inline std::optional<CharacterReference> named_reference(std::string_view text, std::size_t pos,
                                                         ReferencePlace place) {
  bool decided = false;
  if (auto reference = short_named_reference(text, pos, place, decided); decided) return reference;
  const std::string_view rest = text.substr(pos + 1, kLongestName);
  const std::uint64_t word = NameIndex::first_bytes(text, pos + 1);
  // A name is letters and digits with an optional final ";": no longer candidate can match.
  std::size_t run = rest.size() >= 8 ? alphanumeric_run(word) : 0;
  if (run == 8 || rest.size() < 8) {
    while (run < rest.size() && is_ascii_alphanumeric(rest[run])) ++run;
  }
  const NameIndex& index = name_index();
  // The length taken is that of the candidate looked up, not the one stored with the name: the
  // same number, but known before the lookup ends, so that reading can go on meanwhile.
  NameIndex::Found entry;
  std::size_t length = 0;
  if (run < rest.size() && rest[run] == ';') {
    length = run + 1;
    entry = index.find(text, pos + 1, length, word);
  }
  // Without ";" only the legacy names can match, and none is longer than six.
  for (std::size_t legacy = std::min(run, kLongestLegacyName); entry.length == 0 && legacy > 0;
       --legacy) {
    length = legacy;
    entry = index.find(text, pos + 1, length, word);
  }
  if (entry.length == 0) return std::nullopt;
  const std::size_t after = pos + 1 + length;
  if (place == ReferencePlace::kAttribute && entry.legacy && after < text.size() &&
      (text[after] == '=' || is_ascii_alphanumeric(text[after]))) {
    return std::nullopt;
  }
  return CharacterReference{entry.first, entry.second, 1 + length};
}

}  // namespace tessarin::http::references_detail

namespace tessarin::http {

// The character reference that begins at text[pos] (an "&"), read as decode_html_entities
// reads it; nullopt when that "&" begins none and stays as written.
inline std::optional<CharacterReference> read_character_reference(std::string_view text,
                                                                  std::size_t pos,
                                                                  ReferencePlace place) {
  const char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
  if (next == '#') return references_detail::numeric_reference(text, pos);
  if (references_detail::is_ascii_alphanumeric(next)) {
    return references_detail::named_reference(text, pos, place);
  }
  return std::nullopt;
}

}  // namespace tessarin::http
