// Front-end command handlers of this subsystem. Each reads its arguments, does its work and
// answers one JSON value or one error text. The handlers that save a group state also get the
// credential store, which is told the store's key after every verified save.
#pragma once

#include "common/command.h"
#include "crypto/crypto_state.h"
#include "platform/credentials/credential_store.h"

namespace tessarin::group {

CommandAnswer crypto_group_assert_skdm_target(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_group_create_skdm_for_targets(crypto::CryptoState& state,
                                                   const CommandArgs& args);
CommandAnswer crypto_group_soft_accept_members(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_group_init(crypto::CryptoState& state, platform::CredentialStore& credentials,
                                const CommandArgs& args);
CommandAnswer crypto_group_get_state(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_group_reset_epoch(crypto::CryptoState& state,
                                       platform::CredentialStore& credentials,
                                       const CommandArgs& args);
CommandAnswer crypto_group_accept_member(crypto::CryptoState& state,
                                         platform::CredentialStore& credentials,
                                         const CommandArgs& args);
CommandAnswer crypto_group_unaccept_member(crypto::CryptoState& state,
                                           platform::CredentialStore& credentials,
                                           const CommandArgs& args);
CommandAnswer crypto_group_list_skdm_targets(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_group_seal_skdm(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_group_process_skdm_sealed(crypto::CryptoState& state,
                                               platform::CredentialStore& credentials,
                                               const CommandArgs& args);
CommandAnswer crypto_group_encrypt(crypto::CryptoState& state,
                                   platform::CredentialStore& credentials, const CommandArgs& args);
CommandAnswer crypto_group_decrypt(crypto::CryptoState& state,
                                   platform::CredentialStore& credentials, const CommandArgs& args);
CommandAnswer crypto_group_wipe_local(crypto::CryptoState& state, const CommandArgs& args);
CommandAnswer crypto_group_list_local_ids(crypto::CryptoState& state, const CommandArgs& args);

}  // namespace tessarin::group
