// The signed-in session's JSON text: compact, keys in declaration order. The text is a secret,
// so it is built in one buffer of its final size (no copies left behind by growth) that wipes
// itself when released.
#pragma once

#include <string_view>

#include "common/result.h"
#include "common/secure_bytes.h"
#include "store/requests.h"

namespace tessarin::store {

SecureString stored_session_text(const StoredSession& session);
// Reads the text as a StoredSession; the error is the reader's message with its position.
Result<StoredSession> parse_stored_session(std::string_view text);

}  // namespace tessarin::store
