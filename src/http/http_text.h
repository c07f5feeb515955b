// Small text rules of HTTP: ASCII case folding (header names, methods, markup) and tokens.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

namespace tessarin::http {

inline std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// The first `c` in `text` at or after `from` (npos when none). The bytes just after `from` are
// looked at in place before the C library's memchr takes over, so that a text holding `c` every
// few bytes does not cost one call per occurrence.
inline std::size_t find_byte(std::string_view text, char c, std::size_t from) {
  if (from >= text.size()) return std::string_view::npos;
#if defined(__SSE2__)
  if (text.size() - from >= 16) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));  // NOLINT
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c)));
    if (mask != 0)
      return from + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    from += 16;
  }
#else
  const std::size_t near = std::min(text.size(), from + 16);
  for (; from < near; ++from) {
    if (text[from] == c) return from;
  }
  if (from >= text.size()) return std::string_view::npos;
#endif
  const void* found = std::memchr(text.data() + from, c, text.size() - from);
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// The first occurrence of `needle` (not empty) in `text` at or after `from`, npos when none.
// memchr finds the next place of its first byte; from there places are compared only where both
// the needle's first and last bytes stand (sixteen places at a time where the processor allows),
// so the time stays linear whatever the text holds.
inline std::size_t find_bytes(std::string_view text, std::string_view needle, std::size_t from) {
  const std::size_t m = needle.size();
  if (from > text.size() || text.size() - from < m) return std::string_view::npos;
  const std::size_t last = text.size() - m;  // the last place it can begin
  const auto same_from = [&](std::size_t at) {
    for (std::size_t k = 1; k < m; ++k) {
      if (text[at + k] != needle[k]) return false;
    }
    return true;
  };
  std::size_t at = from;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(needle.front()), final = _mm_set1_epi8(needle.back());
  bool dense = false;  // the last block held the first byte: go on block by block
  for (;;) {
    if (!dense) {
      // memchr passes over the text where the first byte is rare.
      at = find_byte(text, needle[0], at);
      if (at == std::string_view::npos || at > last) return std::string_view::npos;
      if (same_from(at)) return at;  // often right there
    }
    if (last - at < 16) break;
    const char* p = text.data() + at;
    const __m128i a =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),  // NOLINT
                       first);
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1));  // NOLINT
    dense = _mm_movemask_epi8(a) != 0;
    auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(a, _mm_cmpeq_epi8(b, final))));
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(mask));
      if (same_from(place)) return place;
    }
    at += 16;
  }
#endif
  for (;; ++at) {
    at = find_byte(text, needle[0], at);
    if (at == std::string_view::npos || at > last) return std::string_view::npos;
    if (same_from(at)) return at;
  }
}

// The first occurrence of `word` (lower-case ASCII letters, not empty) in `text` at or after
// `from`, without regard to ASCII case; npos when none. As find_bytes: places are compared only
// where the word's first and last letters stand.
inline std::size_t find_word_ignoring_case(std::string_view text, std::string_view word,
                                           std::size_t from) {
  const std::size_t m = word.size();
  if (from > text.size() || text.size() - from < m) return std::string_view::npos;
  const std::size_t last = text.size() - m;
  // Setting 0x20 turns a capital into its small letter and no other byte into a small letter.
  const auto same_from = [&](std::size_t at) {
    for (std::size_t k = 0; k < m; ++k) {
      if ((text[at + k] | 0x20) != word[k]) return false;
    }
    return true;
  };
  std::size_t at = from;
#if defined(__SSE2__)
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i first = _mm_set1_epi8(word.front()), final = _mm_set1_epi8(word.back());
  for (; last - at >= 16; at += 16) {
    const char* p = text.data() + at;
    const __m128i a =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), case_bit);  // NOLINT
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1)),
                                   case_bit);  // NOLINT
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(mask));
      if (same_from(place)) return place;
    }
  }
#endif
  for (; at <= last; ++at) {
    if (same_from(at)) return at;
  }
  return std::string_view::npos;
}

// ASCII white space as HTML reads it: tab, line feed, form feed, carriage return and space.
inline bool is_ascii_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// A token character (RFC 9110): letters, digits and !#$%&'*+-.^_`|~
inline bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A non-empty run of token characters: a method or a header name.
inline bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace tessarin::http
