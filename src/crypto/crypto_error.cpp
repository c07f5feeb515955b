/*
 * Turns a CryptoError into text: its kind picks a form, and its fields fill the placeholders.
 */
#include "crypto/crypto_error.h"

#include <cstddef>

namespace tessarin::crypto {
namespace {

// Compares counts, not order: kInternalError is 19, the table has 20 rows. It must stay the last
// kind.
static_assert(static_cast<std::size_t>(CryptoError::Kind::kInternalError) + 1 ==
                  kCryptoErrorForms.size(),
              "every kind of crypto error has its form");

const ErrorTextForm& form_of(CryptoError::Kind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kCryptoErrorForms.size() ? kCryptoErrorForms[index] : kCryptoErrorForms.back();
}

}  // namespace

std::array<std::string, 3> CryptoError::field_values() const {
  // The third value stays empty; this form names two fields.
  if (kind == Kind::kGroupEpochMismatch) return {std::to_string(expected), std::to_string(got)};
  return {subject, stored_key, new_key};
}

std::string CryptoError::message() const {
  return format_error_message(form_of(kind), field_values());
}

std::string CryptoError::command_text() const {
  const ErrorTextForm& form = form_of(kind);
  if (form.code.empty()) return message();
  return format_error_code_line(form, field_values());
}

}  // namespace tessarin::crypto
