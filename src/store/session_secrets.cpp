#include "store/session_secrets.h"

#include "store/credential_entry.h"
#include "store/requests.h"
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

CommandAnswer secrets_store_session(platform::CredentialStore& credentials,
                                    const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto session, read_arg<StoredSession>(args, "session"));
  // Wiped when it leaves scope, on every path.
  SecureString text = stored_session_text(session);
  TESSARIN_TRY_ASSIGN(auto entry, auth_session_entry(credentials));
  if (auto set = entry.set(text); !set.ok()) return fail(keyring_error(set.error()));
  return answer_null();
}

CommandAnswer secrets_load_session(platform::CredentialStore& credentials,
                                   const CommandArgs& /*args*/) {
  TESSARIN_TRY_ASSIGN(auto entry, auth_session_entry(credentials));
  auto value = entry.get();
  if (!value.ok()) return fail(keyring_error(value.error()));
  if (!value->has_value()) return answer_null();
  auto session = parse_stored_session((*value)->str());
  if (!session.ok()) return fail(serialization_error(session.error()));
  return stored_session_json(*session);
}

CommandAnswer secrets_has_session(platform::CredentialStore& credentials,
                                  const CommandArgs& /*args*/) {
  TESSARIN_TRY_ASSIGN(auto entry, auth_session_entry(credentials));
  auto value = entry.get();
  if (!value.ok()) return fail(keyring_error(value.error()));
  return json::Ordered(value->has_value());
}

CommandAnswer secrets_clear_session(platform::CredentialStore& credentials,
                                    const CommandArgs& /*args*/) {
  TESSARIN_TRY_ASSIGN(auto entry, auth_session_entry(credentials));
  if (auto removed = entry.remove(); !removed.ok()) return fail(keyring_error(removed.error()));
  return answer_null();
}

}  // namespace tessarin::store
