#include "store/session_secrets.h"

#include <string>
#include <utility>

#include "store/credential_entry.h"
#include "store/session_json.h"

namespace tessarin::store {
namespace {

std::string keyring_error(const std::string& detail) {
  return "keyring error: " + detail;
}
std::string serialization_error(const std::string& detail) {
  return "serialization error: " + detail;
}

Result<CredentialEntry> auth_session_entry(platform::CredentialStore& credentials) {
  auto entry = open_credential_entry(credentials, kSessionEntryName);
  if (!entry.ok()) return fail(keyring_error(entry.error()));
  return std::move(entry).value();
}

}  // namespace

Status SessionSecrets::store(const StoredSession& session) {
  // Wiped when it leaves scope, on every path.
  SecureString text = stored_session_text(session);
  TESSARIN_TRY_ASSIGN(auto entry, auth_session_entry(credentials_));
  if (auto set = entry.set(text); !set.ok()) return fail(keyring_error(set.error()));
  return {};
}

Result<std::optional<StoredSession>> SessionSecrets::load() {
  TESSARIN_TRY_ASSIGN(auto entry, auth_session_entry(credentials_));
  auto value = entry.get();
  if (!value.ok()) return fail(keyring_error(value.error()));
  if (!value->has_value()) return std::optional<StoredSession>();
  auto session = parse_stored_session((*value)->str());
  if (!session.ok()) return fail(serialization_error(session.error()));
  return std::optional<StoredSession>(std::move(session).value());
}

Result<bool> SessionSecrets::has() {
  TESSARIN_TRY_ASSIGN(auto entry, auth_session_entry(credentials_));
  auto value = entry.get();
  if (!value.ok()) return fail(keyring_error(value.error()));
  return value->has_value();
}

Status SessionSecrets::clear() {
  TESSARIN_TRY_ASSIGN(auto entry, auth_session_entry(credentials_));
  if (auto removed = entry.remove(); !removed.ok()) return fail(keyring_error(removed.error()));
  return {};
}

}  // namespace tessarin::store
