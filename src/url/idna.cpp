#include "url/idna.h"

#include <unicode/uidna.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdint>
#include <optional>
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

// ICU's UTF-16 interface, on stack buffers for names of ordinary length: its UTF-8 interface
// converts through heap strings on every call.
std::optional<std::string> icu_to_ascii(std::string_view domain) {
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
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(length), '\0');
    for (std::int32_t i = 0; i < length; ++i) {
      if (dest[i] >= 0x80) return std::nullopt;  // never so without an error
      out[static_cast<std::size_t>(i)] = static_cast<char>(dest[i]);
    }
    return out;
  }
  return std::nullopt;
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
    out = std::move(*converted);
  }
  if (out.empty()) return fail(std::string(kEmptyHost));
  return out;
}

}  // namespace tessarin::http
