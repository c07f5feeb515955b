// Front-end commands that span every layer of the crypto object: opening the local store (key,
// caches, identity, sessions) and wiping it.
#pragma once

#include "common/command.h"
#include "engine/crypto_state.h"
#include "platform/credentials/credential_store.h"

namespace tessarin::engine {

CommandAnswer local_store_init(crypto::CryptoState& state, platform::CredentialStore& credentials,
                               const CommandArgs& args);
CommandAnswer local_store_wipe(crypto::CryptoState& state, platform::CredentialStore& credentials,
                               const CommandArgs& args);

}  // namespace tessarin::engine
