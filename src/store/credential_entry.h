// Entries of the service "app.tessarin.desktop" in the operating system's credential store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/secure_bytes.h"
#include "platform/credentials/credential_store.h"

namespace tessarin::store {

inline constexpr std::string_view kCredentialService = "app.tessarin.desktop";
inline constexpr std::string_view kDekEntryName = "local_db_dek_v1";
inline constexpr std::string_view kSessionEntryName = "auth_session_v1";

// One opened entry. Errors are the credential store's own texts.
class CredentialEntry {
 public:
  CredentialEntry(platform::CredentialStore& store, std::string_view name)
      : store_(store), name_(name) {}
  // nullopt when the entry does not exist.
  Result<std::optional<SecureString>> get() { return store_.get(kCredentialService, name_); }
  Status set(const SecureString& value) { return store_.set(kCredentialService, name_, value); }
  // Removing a missing entry is no failure.
  Status remove() { return store_.remove(kCredentialService, name_); }

 private:
  platform::CredentialStore& store_;
  std::string name_;
};

// Opens the entry of that name. The Secret Service opens entries implicitly, so the only
// failure is an empty name.
Result<CredentialEntry> open_credential_entry(platform::CredentialStore& store,
                                              std::string_view name);

}  // namespace tessarin::store
