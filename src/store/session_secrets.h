// The signed-in session in the credential entry "auth_session_v1", behind the secrets_*
// commands. It uses neither the crypto state nor the store's key or files, and takes no lock.
// Errors are "keyring error: …" when the credential store fails and "serialization error: …"
// when the entry holds no readable session.
#pragma once

#include <optional>

#include "common/result.h"
#include "platform/credentials/credential_store.h"
#include "store/requests.h"

namespace tessarin::store {

class SessionSecrets {
 public:
  explicit SessionSecrets(platform::CredentialStore& credentials) : credentials_(credentials) {}

  // Replaces the entry with the session's text (its members in declaration order).
  Status store(const StoredSession& session);
  // The stored session; nullopt when there is no entry.
  Result<std::optional<StoredSession>> load();
  // Whether the entry exists, readable or not.
  Result<bool> has();
  // Removes the entry; no entry is no failure.
  Status clear();

 private:
  platform::CredentialStore& credentials_;
};

}  // namespace tessarin::store
