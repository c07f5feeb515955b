// Front-end command handlers of this subsystem: thin adapters that read the arguments, call the
// GroupEngine and write its answer record. Each gets the credential store, which the engine
// tells the store's key after every verified save.
#pragma once

#include "common/command.h"
#include "group/group_crypto_state.h"
#include "platform/credentials/credential_store.h"

namespace tessarin::group {

// Expects the strings "conversationId" and "userId" directly in `args`, without a "request" object
// around them.
CommandAnswer crypto_group_assert_skdm_target(GroupCryptoState& state,
                                              platform::CredentialStore& credentials,
                                              const CommandArgs& args);
// The state passed in keeps the created payload, so the later sealing call must get the same
// GroupCryptoState.
CommandAnswer crypto_group_create_skdm_for_targets(GroupCryptoState& state,
                                                   platform::CredentialStore& credentials,
                                                   const CommandArgs& args);
CommandAnswer crypto_group_soft_accept_members(GroupCryptoState& state,
                                               platform::CredentialStore& credentials,
                                               const CommandArgs& args);
// As in the other handlers, state and credentials are borrowed: the caller owns both and must keep
// them alive until the call returns.
CommandAnswer crypto_group_init(GroupCryptoState& state, platform::CredentialStore& credentials,
                                const CommandArgs& args);
CommandAnswer crypto_group_get_state(GroupCryptoState& state,
                                     platform::CredentialStore& credentials,
                                     const CommandArgs& args);
// Expects "conversationId" alone.
CommandAnswer crypto_group_reset_epoch(GroupCryptoState& state,
                                       platform::CredentialStore& credentials,
                                       const CommandArgs& args);
// Expects a "request" object, whereas its counterpart crypto_group_unaccept_member reads two
// separate ids.
CommandAnswer crypto_group_accept_member(GroupCryptoState& state,
                                         platform::CredentialStore& credentials,
                                         const CommandArgs& args);
CommandAnswer crypto_group_unaccept_member(GroupCryptoState& state,
                                           platform::CredentialStore& credentials,
                                           const CommandArgs& args);
CommandAnswer crypto_group_list_skdm_targets(GroupCryptoState& state,
                                             platform::CredentialStore& credentials,
                                             const CommandArgs& args);
// Needs a payload created earlier by crypto_group_create_skdm_for_targets, and seals it for a
// single target.
CommandAnswer crypto_group_seal_skdm(GroupCryptoState& state,
                                     platform::CredentialStore& credentials,
                                     const CommandArgs& args);
// Run by the member who receives a sealed payload; the answer names the sender it came from.
CommandAnswer crypto_group_process_skdm_sealed(GroupCryptoState& state,
                                               platform::CredentialStore& credentials,
                                               const CommandArgs& args);
// Expects a "request" object that holds the conversation's id and the plaintext.
CommandAnswer crypto_group_encrypt(GroupCryptoState& state, platform::CredentialStore& credentials,
                                   const CommandArgs& args);
// Success of the command does not mean the message was opened; the status in the answer tells.
CommandAnswer crypto_group_decrypt(GroupCryptoState& state, platform::CredentialStore& credentials,
                                   const CommandArgs& args);
// Limited to the one conversation named by "conversationId"; local_store_wipe is the command that
// clears the whole store.
CommandAnswer crypto_group_wipe_local(GroupCryptoState& state,
                                      platform::CredentialStore& credentials,
                                      const CommandArgs& args);
// Ignores the contents of `args`, so an empty set of arguments is fine.
CommandAnswer crypto_group_list_local_ids(GroupCryptoState& state,
                                          platform::CredentialStore& credentials,
                                          const CommandArgs& args);

}  // namespace tessarin::group
