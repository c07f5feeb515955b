// A quick reader for session files in the exact compact form this program writes (keys in
// their order, no white space, texts of printable ASCII without escapes, integers without a
// sign or leading zeros). Restoring thousands of sessions at start-up is mostly this reading.
// Whatever it accepts, the general JSON reader reads to the same record; anything else (another
// key order, escapes, white space, unknown keys) it declines, and the general reader decides.
#pragma once

#include <optional>

#include "crypto/pairwise_session.h"
#include "crypto/primitives.h"
#include "crypto/session_meta.h"

namespace tessarin::pairwise {

struct CompactSessionRecord {
  crypto::SessionMeta meta;
  crypto::ByteView state_b64;  // points into the plaintext read
};

// The PersistedSessionV1 with v 1 in compact form, or nullopt.
std::optional<CompactSessionRecord> read_compact_session_record(crypto::ByteView plaintext);
// The compact SessionStateBytes, or nullopt.
std::optional<crypto::PairwiseSession> read_compact_session_state(crypto::ByteView json_text);

}  // namespace tessarin::pairwise
