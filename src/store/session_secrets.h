// The signed-in session in the credential entry "auth_session_v1": the secrets_* commands. They
// use neither the crypto state nor the store's key or files, and take no lock.
#pragma once

#include "common/command.h"
#include "platform/credentials/credential_store.h"

namespace tessarin::store {

CommandAnswer secrets_store_session(platform::CredentialStore& credentials,
                                    const CommandArgs& args);
CommandAnswer secrets_load_session(platform::CredentialStore& credentials, const CommandArgs& args);
CommandAnswer secrets_has_session(platform::CredentialStore& credentials, const CommandArgs& args);
CommandAnswer secrets_clear_session(platform::CredentialStore& credentials,
                                    const CommandArgs& args);

}  // namespace tessarin::store
