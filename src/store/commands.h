// Front-end command handlers of this subsystem. Each reads its arguments, does its work and
// answers one JSON value or one error text.
#pragma once

#include "common/command.h"
#include "platform/credentials/credential_store.h"
#include "store/store_state.h"

namespace tessarin::store {

CommandAnswer local_store_put_message(StoreState& state, const CommandArgs& args);
CommandAnswer local_store_list_messages(StoreState& state, const CommandArgs& args);
CommandAnswer local_store_list_conversations(StoreState& state, const CommandArgs& args);
CommandAnswer local_store_commit(StoreState& state, const CommandArgs& args);
CommandAnswer secrets_store_session(platform::CredentialStore& credentials,
                                    const CommandArgs& args);
CommandAnswer secrets_load_session(platform::CredentialStore& credentials, const CommandArgs& args);
CommandAnswer secrets_has_session(platform::CredentialStore& credentials, const CommandArgs& args);
CommandAnswer secrets_clear_session(platform::CredentialStore& credentials,
                                    const CommandArgs& args);

}  // namespace tessarin::store
