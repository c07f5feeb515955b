// Front-end command handlers of this subsystem: each reads its arguments, calls the pairwise
// engine (pairwise/pairwise_engine.h) and answers its record as JSON, or the error's text.
#pragma once

#include "common/command.h"
#include "pairwise/pairwise_state.h"

namespace tessarin::crypto {

// All handlers share this signature, and their names equal the command names in command_rows.h.
// Those that need no input still take `args` and ignore it.
CommandAnswer crypto_generate_identity(crypto::PairwiseState& state, const CommandArgs& args);
// Reads "request". A count of 0 yields one key, and counts above 100 are cut to 100.
CommandAnswer crypto_generate_opk_batch(crypto::PairwiseState& state, const CommandArgs& args);
// Reads "request" and answers the next key id, which this command can raise but not lower.
CommandAnswer crypto_advance_opk_watermark(crypto::PairwiseState& state, const CommandArgs& args);
CommandAnswer crypto_unused_opk_count(crypto::PairwiseState& state, const CommandArgs& args);
CommandAnswer crypto_export_public_bundle(crypto::PairwiseState& state, const CommandArgs& args);
CommandAnswer crypto_export_upload_bundle(crypto::PairwiseState& state, const CommandArgs& args);
// Reads "handle". Answers true when an identity was removed, false when the handle named none.
CommandAnswer crypto_clear_identity(crypto::PairwiseState& state, const CommandArgs& args);
// Clears without a handle, and drops the sessions even when no identity was held.
CommandAnswer crypto_clear_all_identities(crypto::PairwiseState& state, const CommandArgs& args);
CommandAnswer crypto_establish_session(crypto::PairwiseState& state, const CommandArgs& args);
CommandAnswer crypto_encrypt(crypto::PairwiseState& state, const CommandArgs& args);
CommandAnswer crypto_decrypt(crypto::PairwiseState& state, const CommandArgs& args);
CommandAnswer crypto_seal_message(crypto::PairwiseState& state, const CommandArgs& args);
CommandAnswer crypto_open_message(crypto::PairwiseState& state, const CommandArgs& args);
CommandAnswer crypto_peer_identity_lookup(crypto::PairwiseState& state, const CommandArgs& args);
CommandAnswer crypto_peer_identity_trust(crypto::PairwiseState& state, const CommandArgs& args);
// Fails when the peer has no record or no key is pending.
CommandAnswer crypto_peer_identity_accept_change(crypto::PairwiseState& state,
                                                 const CommandArgs& args);
// Fails when the peer has no record, but succeeds when no key is pending.
CommandAnswer crypto_peer_identity_reject_change(crypto::PairwiseState& state,
                                                 const CommandArgs& args);
CommandAnswer crypto_list_sessions(crypto::PairwiseState& state, const CommandArgs& args);
CommandAnswer crypto_drop_session(crypto::PairwiseState& state, const CommandArgs& args);
CommandAnswer crypto_drop_peer_sessions(crypto::PairwiseState& state, const CommandArgs& args);

}  // namespace tessarin::crypto
