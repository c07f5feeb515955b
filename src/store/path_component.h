// The file-name form of an identifier: ASCII letters, digits and "-" are kept, every other
// character becomes one "_". Empty identifiers and ones longer than 200 bytes are refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "crypto/crypto_error.h"

namespace tessarin::store {

inline constexpr std::size_t kMaxPathComponentBytes = 200;

// "empty path component" / "path component too long" as local-store errors.
crypto::CryptoResult<std::string> sanitize_path_component(std::string_view component);

}  // namespace tessarin::store
