// Front-end command handlers of this subsystem. Each reads its arguments, does its work and
// answers one JSON value or one error text.
#pragma once

#include "common/command.h"
#include "crypto/crypto_state.h"
#include "platform/credentials/credential_store.h"

namespace tessarin::store {

CommandAnswer local_store_init(crypto::CryptoState& state, platform::CredentialStore& credentials,
                               const CommandArgs& args);
CommandAnswer local_store_wipe(crypto::CryptoState& state, platform::CredentialStore& credentials,
                               const CommandArgs& args);
CommandAnswer local_store_put_message(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer local_store_list_messages(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer local_store_list_conversations(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer secrets_store_session(platform::CredentialStore& credentials,
                                    const CommandArgs& args);
CommandAnswer secrets_load_session(platform::CredentialStore& credentials, const CommandArgs& args);
CommandAnswer secrets_has_session(platform::CredentialStore& credentials, const CommandArgs& args);
CommandAnswer secrets_clear_session(platform::CredentialStore& credentials,
                                    const CommandArgs& args);

}  // namespace tessarin::store
