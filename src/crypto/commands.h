// Front-end command handlers of this subsystem. Each reads its arguments, does its work and
// answers one JSON value or one error text.
#pragma once

#include "common/command.h"
#include "crypto/crypto_state.h"

namespace tessarin::crypto {

// Entry points through which the front end reaches the crypto subsystem. Nearly all share one
// shape, a mutable CryptoState plus the call's arguments, so they work on the same stores and must
// respect the lock order given with that type. The two round-trip handlers at the end take the
// arguments alone. Arguments are found by name, not by position.
CommandAnswer crypto_generate_identity(crypto::CryptoState& state, const CommandArgs& args);
// Expects one argument, "request", in the form of GenerateOpkBatchRequest.
CommandAnswer crypto_generate_opk_batch(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_advance_opk_watermark(crypto::CryptoState& state, const CommandArgs& args);
// Expects the text argument "handle", as do the two bundle exports and crypto_clear_identity.
CommandAnswer crypto_unused_opk_count(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_export_public_bundle(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_export_upload_bundle(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_clear_identity(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_clear_all_identities(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_establish_session(crypto::CryptoState& state, const CommandArgs& args);
// Expects the text arguments "sessionHandle" and "plaintext".
CommandAnswer crypto_encrypt(crypto::CryptoState& state, const CommandArgs& args);
// Expects "sessionHandle" and "ciphertextB64", both as text.
CommandAnswer crypto_decrypt(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_seal_message(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_open_message(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_peer_identity_lookup(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_peer_identity_trust(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_peer_identity_accept_change(crypto::CryptoState& state,
                                                 const CommandArgs& args);
CommandAnswer crypto_peer_identity_reject_change(crypto::CryptoState& state,
                                                 const CommandArgs& args);
CommandAnswer crypto_list_sessions(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_drop_session(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_drop_peer_sessions(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_ping(crypto::CryptoState& state, const CommandArgs& args);
// Expects the text argument "plaintext", as does the demo below.
CommandAnswer crypto_spike_roundtrip(const CommandArgs& args);
CommandAnswer crypto_offline_roundtrip_demo(const CommandArgs& args);

}  // namespace tessarin::crypto
