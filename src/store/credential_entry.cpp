/*
 * Checks the name before building an entry, since the CredentialEntry constructor cannot report a
 * failure itself.
 */
#include "store/credential_entry.h"

namespace tessarin::store {

Result<CredentialEntry> open_credential_entry(platform::CredentialStore& store,
                                              std::string_view name) {
  if (name.empty()) return fail(std::string("empty entry name"));
  return CredentialEntry(store, name);
}

}  // namespace tessarin::store
