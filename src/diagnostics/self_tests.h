// The engine probe and the two self-tests behind the diagnostics commands. The self-tests run
// the crypto engine on throw-away state and answer what they observed.
#pragma once

#include <string>

#include "crypto/crypto_error.h"
#include "diagnostics/answers.h"
#include "engine/crypto_state.h"
#include "pairwise/requests.h"

namespace tessarin::diagnostics {

// What the engine holds: identities, sessions and whether a local store is open.
crypto::CryptoResult<PingResult> ping_engine(crypto::CryptoState& state,
                                             const pairwise::CryptoPingRequest& request);
// A round trip between two identities made for it, in memory only.
crypto::CryptoResult<SpikeRoundtripResult> run_spike_roundtrip(const std::string& plaintext);
// An offline conversation against a private temporary store, removed afterwards.
crypto::CryptoResult<OfflineRoundtripResult> run_offline_roundtrip_demo(
    const std::string& plaintext);

}  // namespace tessarin::diagnostics
