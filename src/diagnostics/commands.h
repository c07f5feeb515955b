// Self-test and demonstration commands: they run the crypto engine on throw-away state and
// answer what they observed.
#pragma once

#include "common/command.h"
#include "engine/crypto_state.h"

namespace tessarin::crypto {

CommandAnswer crypto_ping(CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_spike_roundtrip(const CommandArgs& args);
CommandAnswer crypto_offline_roundtrip_demo(const CommandArgs& args);

}  // namespace tessarin::crypto
