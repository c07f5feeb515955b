/*
 * Works out which character encoding a page's bytes are in and turns those bytes into UTF-8.
 * Sniffing and decoding are separate calls, so the caller carries the PageEncoding from one to the
 * other. While sniffing, the content type and the meta tags both yield label strings, and these
 * meet in encoding_for_label, whose lookup table is built once and shared by later calls. The
 * markup readers return views into the page's bytes and pass one position along by reference,
 * which the scan resumes from. Decoding is done by hand for a few encodings and through iconv for
 * the rest.
 */
#include "http/page_charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "http/http_text.h"
#include "url/utf8_text.h"

namespace tessarin::http {

using url::append_utf8;

namespace {

// U+FFFD written out as its three UTF-8 bytes.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The result is a view into the caller's text, so it lives no longer than that text; a text of
// white space alone comes back empty.
std::string_view trim_ascii_white_space(std::string_view text) {
  while (!text.empty() && is_ascii_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_white_space(text.back())) text.remove_suffix(1);
  return text;
}

// The charset parameter of a MIME type, quoted or not.
std::optional<std::string> charset_parameter(std::string_view type) {
  // What stands before the first ";" is the MIME type itself and is never read as a parameter;
  // without a ";" there is nothing to find.
  std::size_t semicolon = type.find(';');
  while (semicolon != std::string_view::npos) {
    const std::size_t next = type.find(';', semicolon + 1);
    // For "text/html; charset=utf-8" the semicolon is at 9 and there is no next one, so the
    // parameter is " charset=utf-8", with its "=" at 8 and the trimmed name "charset".
    std::string_view parameter =
        type.substr(semicolon + 1,
                    next == std::string_view::npos ? std::string_view::npos : next - semicolon - 1);
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos &&
        lower_ascii(trim_ascii_white_space(parameter.substr(0, equals))) == "charset") {
      std::string_view value = trim_ascii_white_space(parameter.substr(equals + 1));
      if (!value.empty() && value.front() == '"') {
        // A quoted value may run past ";": take it up to its closing quote.
        const std::string_view quoted = type.substr(semicolon + 1 + equals + 1);
        // Only white space can lie between the "=" and this quote, so the search for the opening
        // quote always succeeds. With no closing quote the value is the rest of the type.
        const std::size_t open = quoted.find('"');
        const std::size_t close = quoted.find('"', open + 1);
        value = quoted.substr(
            open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
      }
      // The first charset parameter ends the search, even when its value is empty or names no
      // known encoding.
      return std::string(value);
    }
    semicolon = next;
  }
  return std::nullopt;
}

// Changes only A to Z, for example 'A' (65) to 'a' (97); bytes of 0x80 and above stay as they are.
char lower_ascii_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Whether `text` is `lower` (lower case) without regard to ASCII case.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  // Equal sizes keep the index below within both texts. An upper-case letter in `lower` could
  // never match, as only `text` is folded.
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower_ascii_char(text[i]) != lower[i]) return false;
  }
  return true;
}

// "charset", white space, "=", white space and a value, anywhere in a meta tag's content.
std::optional<std::string_view> charset_in_meta_content(std::string_view content) {
  std::size_t at = 0;
  for (;;) {
    at = find_word_ignoring_case(content, "charset", at);
    if (at == std::string_view::npos) return std::nullopt;
    at += 7;
    while (at < content.size() && is_ascii_white_space(content[at])) ++at;
    // A "charset" without "=" is passed over and the search goes on behind it: in "charset
    // charset=gbk" the first word leads to the "c" at 8, and the second is found from there.
    if (at >= content.size() || content[at] != '=') continue;
    ++at;
    while (at < content.size() && is_ascii_white_space(content[at])) ++at;
    if (at >= content.size()) return std::nullopt;
    if (content[at] == '"' || content[at] == '\'') {
      const std::size_t close = content.find(content[at], at + 1);
      // An opening quote that is never closed gives no value at all, rather than the rest of the
      // content.
      if (close == std::string_view::npos) return std::nullopt;
      return content.substr(at + 1, close - at - 1);
    }
    // An unquoted value ends at white space or ";", so "charset=gbk;x" gives "gbk".
    std::size_t end = at;
    while (end < content.size() && !is_ascii_white_space(content[end]) && content[end] != ';') {
      ++end;
    }
    return content.substr(at, end - at);
  }
}

// Both members are views into the page's bytes. The value stays empty for an attribute without
// "=".
struct Attribute {
  std::string_view name;  // as written
  std::string_view value;
};

// One attribute of a tag from `at` on, as the encoding prescan reads it; nullopt at the ">"
// that ends the tag or at the end of the text.
// The bytes that end an attribute's name (after its first byte), and an unquoted value.
constexpr auto kEndsName = [] {
  // Indexed by byte value, so a lookup must cast to unsigned char first: a plain char may be
  // negative for bytes from 0x80 on.
  std::array<bool, 256> ends{};
  for (const unsigned char c : {'=', '>', '/', '\t', '\n', '\f', '\r', ' '}) ends[c] = true;
  return ends;
}();
// Unlike a name, an unquoted value runs on through "/" and "=": charset=utf-8/> has the value
// "utf-8/".
constexpr auto kEndsValue = [] {
  std::array<bool, 256> ends{};
  for (const unsigned char c : {'>', '\t', '\n', '\f', '\r', ' '}) ends[c] = true;
  return ends;
}();

std::optional<Attribute> next_attribute(std::string_view text, std::size_t& at) {
  while (at < text.size() && (is_ascii_white_space(text[at]) || text[at] == '/')) ++at;
  // `at` stays on the ">", so a further call would again return nullopt.
  if (at >= text.size() || text[at] == '>') return std::nullopt;
  Attribute attribute;
  const std::size_t name_begin = at;
  ++at;  // a first "=" belongs to the name
  while (at < text.size() && !kEndsName[static_cast<unsigned char>(text[at])]) ++at;
  attribute.name = text.substr(name_begin, at - name_begin);
  while (at < text.size() && is_ascii_white_space(text[at])) ++at;
  // An attribute without a value: the white space behind it is already skipped, so `at` is on the
  // first byte of whatever comes next.
  if (at >= text.size() || text[at] != '=') return attribute;
  ++at;
  while (at < text.size() && is_ascii_white_space(text[at])) ++at;
  if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
    const std::size_t close = text.find(text[at], at + 1);
    if (close == std::string_view::npos) {
      // An unclosed quote swallows the rest of the page. Moving to the end keeps
      // declared_in_markup from looking for tags inside the open value.
      at = text.size();
      return std::nullopt;
    }
    attribute.value = text.substr(at + 1, close - at - 1);
    at = close + 1;
    return attribute;
  }
  const std::size_t value_begin = at;
  while (at < text.size() && !kEndsValue[static_cast<unsigned char>(text[at])]) ++at;
  attribute.value = text.substr(value_begin, at - value_begin);
  return attribute;
}

// The encoding one meta tag declares, its attributes starting at `at`.
std::optional<PageEncoding> meta_tag_encoding(std::string_view text, std::size_t& at) {
  bool got_pragma = false, need_pragma = false, decided = false;
  std::string_view label;  // looked up once the tag is read, and only when it can count
  // Only the first attribute of a name counts; of the names that matter, which came already.
  bool seen_http_equiv = false, seen_content = false, seen_charset = false;
  // True the first time it is called for a flag and false afterwards, since exchange sets the flag
  // and hands back its old state.
  const auto first_of = [](bool& seen) { return !std::exchange(seen, true); };
  while (auto attribute = next_attribute(text, at)) {
    if (equals_ignoring_case(attribute->name, "http-equiv")) {
      if (!first_of(seen_http_equiv)) continue;
      got_pragma = got_pragma || equals_ignoring_case(attribute->value, "content-type");
    } else if (equals_ignoring_case(attribute->name, "content")) {
      if (!first_of(seen_content) || decided) continue;
      if (auto in_content = charset_in_meta_content(attribute->value)) {
        label = *in_content;
        decided = need_pragma = true;
      }
    } else if (equals_ignoring_case(attribute->name, "charset")) {
      if (!first_of(seen_charset) || decided) continue;
      label = attribute->value;
      decided = true;
      need_pragma = false;
    }
  }
  // A charset taken from `content` counts only if the same tag has http-equiv="content-type". This
  // is judged after the loop because the two attributes may come in either order.
  if (!decided || (need_pragma && !got_pragma)) return std::nullopt;
  const std::optional<PageEncoding> charset = encoding_for_label(label);
  if (!charset) return std::nullopt;
  // The tag was found as consecutive ASCII bytes, which UTF-16 text would not contain, so such a
  // declaration cannot be literally true.
  if (*charset == PageEncoding::kUtf16be || *charset == PageEncoding::kUtf16le) {
    return PageEncoding::kUtf8;
  }
  if (*charset == PageEncoding::kXUserDefined) return PageEncoding::kWindows1252;
  return charset;
}

// The first "-->" at or after `from`: found by its ">", whose two bytes before are compared.
std::size_t comment_end(std::string_view lower, std::size_t from) {
  // Starting two bytes on keeps gt - 2 at or after `from`. The caller passes the first "-" of
  // "<!--", so the dashes may serve both ends: in "<!-->" `from` is 2, the ">" is at 4 and the
  // result is 2.
  for (std::size_t gt = find_byte(lower, '>', from + 2); gt != std::string_view::npos;
       gt = find_byte(lower, '>', gt + 1)) {
    if (lower[gt - 1] == '-' && lower[gt - 2] == '-') return gt - 2;
  }
  return std::string_view::npos;
}

std::optional<PageEncoding> declared_in_markup(std::string_view bytes) {
  // Tags are searched for in the lower-cased copy, while attributes are read from the original
  // bytes; positions must be the same in both.
  const std::string lower = lower_ascii(bytes);
  // Only the places of "<!--" and "<meta" matter; each is found forward only.
  std::size_t comment = find_bytes(lower, "<!--", 0), meta = find_bytes(lower, "<meta", 0);
  std::size_t at = 0;
  for (;;) {
    // A found place stands until `at` passes it. A missing one is npos, which is never below `at`,
    // so it is not searched for again.
    if (comment < at) comment = find_bytes(lower, "<!--", at);
    if (meta < at) meta = find_bytes(lower, "<meta", at);
    if (comment == std::string::npos && meta == std::string::npos) return std::nullopt;
    // npos is the largest value, so this comparison also holds when only one of the two is left.
    if (comment < meta) {
      const std::size_t end = comment_end(lower, comment + 2);
      // A comment that never closes hides everything after it.
      if (end == std::string::npos) return std::nullopt;
      at = end + 3;
      continue;
    }
    // The byte after the five of "<meta" must be white space or "/", so "<metadata" is not taken
    // for a meta tag.
    at = meta + 5;
    if (at < lower.size() && (is_ascii_white_space(lower[at]) || lower[at] == '/')) {
      // On failure `at` has moved past the attributes read, so the scan does not look inside their
      // values again.
      if (auto encoding = meta_tag_encoding(bytes, at)) return encoding;
    } else {
      at = meta + 1;
    }
  }
}

std::string decode_windows_1252(std::string_view bytes) {
  // Code points for bytes 0x80 to 0x9F, indexed by byte minus 0x80. The five bytes without a
  // printable character map to the control of the same number, so no byte is invalid here.
  static constexpr std::array<char16_t, 32> kHigh = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      // From 0xA0 on the byte is its own code point: 0xE9 becomes U+00E9, while 0x80 goes through
      // the table to U+20AC.
      append_utf8(out, b <= 0x9F ? kHigh[b - 0x80] : char32_t{b});
    }
  }
  return out;
}

// Returns nullptr for exactly the encodings that decode_page_bytes handles without iconv. The
// switch has no default, so compilers can warn when a new enumerator is not listed.
const char* iconv_name(PageEncoding encoding) {
  switch (encoding) {
    case PageEncoding::kBig5:
      return "BIG5-HKSCS";
    case PageEncoding::kEucJp:
      return "EUC-JP";
    case PageEncoding::kEucKr:
      // CP949 extends EUC-KR with further Hangul syllables, as CP932 below extends Shift_JIS.
      return "CP949";
    case PageEncoding::kGb18030:
    case PageEncoding::kGbk:  // the Encoding Standard decodes GBK as gb18030
      return "GB18030";
    case PageEncoding::kIbm866:
      return "IBM866";
    case PageEncoding::kIso2022Jp:
      return "ISO-2022-JP";
    case PageEncoding::kIso885910:
      return "ISO-8859-10";
    case PageEncoding::kIso885913:
      return "ISO-8859-13";
    case PageEncoding::kIso885914:
      return "ISO-8859-14";
    case PageEncoding::kIso885915:
      return "ISO-8859-15";
    case PageEncoding::kIso885916:
      return "ISO-8859-16";
    case PageEncoding::kIso88592:
      return "ISO-8859-2";
    case PageEncoding::kIso88593:
      return "ISO-8859-3";
    case PageEncoding::kIso88594:
      return "ISO-8859-4";
    case PageEncoding::kIso88595:
      return "ISO-8859-5";
    case PageEncoding::kIso88596:
      return "ISO-8859-6";
    case PageEncoding::kIso88597:
      return "ISO-8859-7";
    case PageEncoding::kIso88598:
    case PageEncoding::kIso88598I:  // the same bytes, read in logical order
      return "ISO-8859-8";
    case PageEncoding::kKoi8R:
      return "KOI8-R";
    case PageEncoding::kKoi8U:
      return "KOI8-U";
    case PageEncoding::kMacintosh:
      return "MACINTOSH";
    case PageEncoding::kShiftJis:
      return "CP932";
    case PageEncoding::kUtf16be:
      return "UTF-16BE";
    case PageEncoding::kUtf16le:
      return "UTF-16LE";
    case PageEncoding::kWindows1250:
      return "CP1250";
    case PageEncoding::kWindows1251:
      return "CP1251";
    case PageEncoding::kWindows1253:
      return "CP1253";
    case PageEncoding::kWindows1254:
      return "CP1254";
    case PageEncoding::kWindows1255:
      return "CP1255";
    case PageEncoding::kWindows1256:
      return "CP1256";
    case PageEncoding::kWindows1257:
      return "CP1257";
    case PageEncoding::kWindows1258:
      return "CP1258";
    case PageEncoding::kWindows874:
      return "CP874";
    case PageEncoding::kXMacCyrillic:
      return "MAC-CYRILLIC";
    case PageEncoding::kUtf8:
    case PageEncoding::kWindows1252:
    case PageEncoding::kReplacement:
    case PageEncoding::kXUserDefined:
      return nullptr;
  }
  return nullptr;
}

// Through glibc's iconv; a byte it cannot read becomes U+FFFD and reading goes on after it.
std::string decode_with_iconv(std::string_view bytes, const char* name, std::size_t unit) {
  iconv_t converter = iconv_open("UTF-8", name);
  // iconv_open reports failure as the handle (iconv_t)-1.
  if (converter == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    // When iconv does not know the name, the bytes are read as UTF-8 instead, so the caller still
    // gets text.
    return utf8_lossy(bytes);
  }
  std::string out;
  std::array<char, 16384> buffer;
  // iconv's signature wants a non-const pointer, though it only reads its input.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* to = buffer.data();
    std::size_t to_left = buffer.size();
    // iconv moves both pointers and lowers both counts even when it stops early, so what it wrote
    // is taken over before the result is judged.
    const std::size_t done = iconv(converter, &in, &in_left, &to, &to_left);
    out.append(buffer.data(), buffer.size() - to_left);
    if (done != static_cast<std::size_t>(-1)) break;
    // Only the output buffer was full: the next round continues from `in` with an empty buffer.
    if (errno == E2BIG) continue;
    out += kReplacement;
    if (errno == EINVAL) break;  // cut short at the end
    // `unit` is 2 for UTF-16, where skipping a single byte would put all later units out of step.
    // The minimum keeps in_left, which is unsigned, from wrapping below zero.
    const std::size_t skip = std::min(unit, in_left);
    in += skip;
    in_left -= skip;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(converter);
  return out;
}

// The labels by name, in an open-addressing table four times the size of the list, built on first
// use and only read afterwards (a page may declare an encoding every few bytes).
class LabelIndex {
 public:
  LabelIndex() {
    const auto table = encoding_labels();
    // A power of two lets "& (size - 1)" stand for the remainder: 100 labels would need 400 slots
    // and get 512. At least three quarters stay empty, so every probe meets a null slot and ends.
    std::size_t size = 1;
    while (size < table.size() * 4) size <<= 1;
    slots_.assign(size, nullptr);
    for (const EncodingLabel& entry : table) {
      longest_ = std::max(longest_, entry.label.size());
      std::size_t at = hash(entry.label) & (size - 1);
      while (slots_[at] != nullptr) at = (at + 1) & (size - 1);
      // The slots point at the entries themselves, so these must live as long as the index. A
      // label whose slot is taken goes into the next free one, wrapping at the end.
      slots_[at] = &entry;
    }
  }

  // The encoding of a label, without regard to ASCII case.
  std::optional<PageEncoding> find(std::string_view label) const {
    // A label longer than the longest entry cannot match; the second test keeps the copy below
    // within the buffer.
    if (label.size() > longest_ || label.size() > kBuffer) return std::nullopt;
    std::array<char, kBuffer> buffer;
    for (std::size_t i = 0; i < label.size(); ++i) buffer[i] = lower_ascii_char(label[i]);
    const std::string_view lower(buffer.data(), label.size());
    const std::size_t mask = slots_.size() - 1;
    // Walks the same path as the constructor. Nothing is ever removed, so an empty slot proves the
    // label absent. Entries are compared exactly and must therefore be stored in lower case.
    for (std::size_t at = hash(lower) & mask; slots_[at] != nullptr; at = (at + 1) & mask) {
      if (slots_[at]->label == lower) return slots_[at]->encoding;
    }
    return std::nullopt;
  }

 private:
  // An entry longer than this could never be found, so it must be raised if such a label is added.
  static constexpr std::size_t kBuffer = 64;

  // FNV-1a.
  static std::size_t hash(std::string_view name) {
    std::uint64_t h = 14695981039346656037ULL;
    // The cast keeps a negative char from spreading its sign over the high bits; the product is
    // meant to wrap at 64 bits.
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return static_cast<std::size_t>(h);
  }

  std::vector<const EncodingLabel*> slots_;
  std::size_t longest_ = 0;
};

}  // namespace

std::optional<PageEncoding> encoding_for_label(std::string_view label) {
  // C++ runs this constructor once even if several threads arrive together, and afterwards the
  // index is only read.
  static const LabelIndex kIndex;
  return kIndex.find(trim_ascii_white_space(label));
}

PageEncoding sniff_page_encoding(std::string_view bytes, std::string_view content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return PageEncoding::kUtf8;
  if (bytes.starts_with("\xFE\xFF")) return PageEncoding::kUtf16be;
  if (bytes.starts_with("\xFF\xFE")) return PageEncoding::kUtf16le;
  if (auto label = charset_parameter(content_type)) {
    // An unknown label does not settle the matter: the markup is still asked.
    if (auto encoding = encoding_for_label(*label)) return *encoding;
  }
  if (auto encoding = declared_in_markup(bytes)) return *encoding;
  return PageEncoding::kUtf8;
}

std::string decode_page_bytes(std::string_view bytes, PageEncoding encoding) {
  switch (encoding) {
    case PageEncoding::kUtf8:
      if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
      return utf8_lossy(bytes);
    case PageEncoding::kWindows1252:
      return decode_windows_1252(bytes);
    case PageEncoding::kReplacement:
      // The whole page, whatever its length, becomes a single U+FFFD.
      return bytes.empty() ? std::string() : std::string(kReplacement);
    case PageEncoding::kXUserDefined: {
      std::string out;
      for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
          out += ch;
        } else {
          // Bytes 0x80 to 0xFF go to the private-use code points U+F780 to U+F7FF, so each byte
          // can be told from the result.
          append_utf8(out, 0xF780 + b - 0x80);
        }
      }
      return out;
    }
    case PageEncoding::kUtf16be:
      // With the byte order in its name, iconv would pass the mark through as U+FEFF, so it is
      // dropped first.
      if (bytes.starts_with("\xFE\xFF")) bytes.remove_prefix(2);
      return decode_with_iconv(bytes, "UTF-16BE", 2);
    case PageEncoding::kUtf16le:
      if (bytes.starts_with("\xFF\xFE")) bytes.remove_prefix(2);
      return decode_with_iconv(bytes, "UTF-16LE", 2);
    default:
      // iconv_name must not give nullptr here, and the cases above take all encodings for which it
      // does. A new encoding needs a name there or a case here.
      return decode_with_iconv(bytes, iconv_name(encoding), 1);
  }
}

}  // namespace tessarin::http
