#include "url/idna.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "url/url_host.h"

namespace tessarin::http {
namespace {

// UTS #46 failures that the URL Standard leaves unchecked: CheckHyphens and VerifyDnsLength
// are off, so hyphens anywhere, empty labels and long labels or names pass.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// The URL Standard's profile: CheckBidi, CheckJoiners, non-transitional processing, and
// neither UseSTD3ASCIIRules nor CheckHyphens nor VerifyDnsLength.
constexpr std::uint32_t kOptions =
    UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;

// One converter for the process: ICU's UTS #46 object is immutable once opened and may be
// used from several threads at once. Null when ICU could not open it.
const UIDNA* converter() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(kOptions, &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return idna;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Whether an ASCII domain holds a label that begins with "xn--" in any case.
bool has_ace_label(std::string_view domain) {
  for (std::size_t start = 0; start < domain.size();) {
    if (domain.size() - start >= 4 && (domain[start] | 0x20) == 'x' &&
        (domain[start + 1] | 0x20) == 'n' && domain[start + 2] == '-' && domain[start + 3] == '-') {
      return true;
    }
    const std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return false;
}

// What ICU made of a domain: its ASCII form and the UTS #46 errors it found on the way.
struct IcuAnswer {
  std::string ascii;
  std::uint32_t errors = 0;
};

// ICU's UTF-16 interface, on stack buffers for names of ordinary length: its UTF-8 interface
// converts through heap strings on every call. Empty when ICU failed or gave no ASCII form.
std::optional<IcuAnswer> icu_to_ascii(std::string_view domain) {
  const UIDNA* idna = converter();
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
    return std::nullopt;
  }
  constexpr std::int32_t kStack = 256;
  std::array<UChar, kStack> source_stack;
  std::array<UChar, kStack> dest_stack;
  std::vector<UChar> source_heap, dest_heap;
  UChar* source = source_stack.data();
  std::int32_t source_length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(source, kStack, &source_length, domain.data(),
                static_cast<std::int32_t>(domain.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    source_heap.resize(static_cast<std::size_t>(source_length));
    source = source_heap.data();
    status = U_ZERO_ERROR;
    u_strFromUTF8(source, source_length, &source_length, domain.data(),
                  static_cast<std::int32_t>(domain.size()), &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  UChar* dest = dest_stack.data();
  std::int32_t capacity = kStack;
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length =
        uidna_nameToASCII(idna, source, source_length, dest, capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      dest_heap.resize(static_cast<std::size_t>(length));
      dest = dest_heap.data();
      capacity = length;
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    IcuAnswer answer{std::string(static_cast<std::size_t>(length), '\0'), info.errors};
    for (std::int32_t i = 0; i < length; ++i) {
      if (dest[i] >= 0x80) return std::nullopt;  // never so without an error
      answer.ascii[static_cast<std::size_t>(i)] = static_cast<char>(dest[i]);
    }
    return answer;
  }
  return std::nullopt;
}

// Whether an A-label (as ICU wrote it: "xn--" and lower case) holds a right-to-left code point
// (Bidi class R, AL or AN) once decoded.
bool is_right_to_left_ace(std::string_view label) {
  const UIDNA* idna = converter();
  if (idna == nullptr || label.size() < 4 || label.substr(0, 4) != "xn--") return false;
  std::vector<UChar> source(label.begin(), label.end());
  std::vector<UChar> dest(label.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const std::int32_t length =
      uidna_labelToUnicode(idna, source.data(), static_cast<std::int32_t>(source.size()),
                           dest.data(), static_cast<std::int32_t>(dest.size()), &info, &status);
  if (U_FAILURE(status)) return false;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U16_NEXT(dest.data(), i, length, c);
    const auto direction = u_charDirection(c);
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC ||
        direction == U_ARABIC_NUMBER) {
      return true;
    }
  }
  return false;
}

// An LDH label (ASCII letters, digits and hyphens, no hyphen at either end) that begins with a
// digit: the one kind of LDH label that the Bidi rule refuses.
bool is_digit_led_ldh(std::string_view label) {
  if (label.empty() || label.front() < '0' || label.front() > '9' || label.back() == '-') {
    return false;
  }
  for (char c : label) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// RFC 5893 holds every label of a domain name with a right-to-left label to the Bidi rule, and
// adds that LDH labels do no harm beside such labels as long as none that begins with an ASCII
// digit comes after a right-to-left label; the URL Standard's data follow it ("1.\u064A" is
// "1.xn--mhb", "\u064A.1x" is refused). ICU holds the digit label to the rule all the same, so a
// domain that it refused for the Bidi rule alone is tried once more with every such label
// before the first right-to-left one read as a letter label: the domain passes when that one
// passes.
bool passes_with_leading_digit_labels(const std::string& ascii) {
  std::vector<std::string> labels;
  for (std::size_t start = 0;;) {
    const std::size_t dot = ascii.find('.', start);
    labels.push_back(
        ascii.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  bool set_aside = false;
  bool right_to_left = false;
  std::string stand_in;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    right_to_left = right_to_left || is_right_to_left_ace(labels[i]);
    const bool digit_led = !right_to_left && is_digit_led_ldh(labels[i]);
    set_aside = set_aside || digit_led;
    if (i > 0) stand_in += '.';
    stand_in += digit_led ? std::string("a") : labels[i];
  }
  if (!set_aside || !right_to_left) return false;
  auto again = icu_to_ascii(stand_in);
  return again && (again->errors & ~kIgnoredErrors) == 0;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  if (is_ascii(domain) && !has_ace_label(domain)) {
    // UTS #46 maps ASCII only by lower-casing it when the STD3 rules are off.
    out.resize(domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) {
      const char c = domain[i];
      out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
  } else {
    auto converted = icu_to_ascii(domain);
    if (!converted) return fail(std::string(kInvalidIdna));
    const std::uint32_t errors = converted->errors & ~kIgnoredErrors;
    if (errors != 0 &&
        (errors != UIDNA_ERROR_BIDI || !passes_with_leading_digit_labels(converted->ascii))) {
      return fail(std::string(kInvalidIdna));
    }
    out = std::move(converted->ascii);
  }
  if (out.empty()) return fail(std::string(kEmptyHost));
  return out;
}

}  // namespace tessarin::http
