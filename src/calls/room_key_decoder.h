// Strict standard base64 for room keys, with the decoder messages the front end sees:
// "Invalid symbol 45, offset 3.", "Invalid input length: 5", "Invalid last symbol 66, offset 1."
// and "Invalid padding". The first fault in the order the decoder meets it is reported.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "common/secure_bytes.h"

namespace tessarin::calls {

Result<SecureBytes> decode_room_key_b64(std::string_view text);

}  // namespace tessarin::calls
