// The one way an engine result becomes a command answer: the value written as JSON, or the
// error's command text.
#pragma once

#include <utility>

#include "common/command.h"
#include "common/json_write.h"
#include "crypto/crypto_error.h"

namespace tessarin::crypto {

inline CommandAnswer answer_error(const CryptoError& error) {
  return fail(error.command_text());
}

template <typename T>
CommandAnswer to_answer(CryptoResult<T> result) {
  if (!result.ok()) return answer_error(result.error());
  return json::write_value(*result);
}

// A result with no value answers null.
inline CommandAnswer to_answer(CryptoResult<void> result) {
  if (!result.ok()) return answer_error(result.error());
  return answer_null();
}

}  // namespace tessarin::crypto
