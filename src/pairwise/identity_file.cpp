/*
 * Converts a local identity to the JSON text that is sealed on disk, and back. Writing builds the
 * text by hand in one reserved, self-wiping buffer, while reading goes through a JSON parser and
 * the record structs below. Private keys, ids and counters are stored but public keys are not, so
 * parsing ends by deriving them again. Every intermediate copy of a secret has an owner that wipes
 * it or is wiped explicitly, and new code here has to keep that up. The field names are spelled
 * out twice, in the writer and in the record structs, and must agree.
 */
#include "pairwise/identity_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/json_read.h"
#include "common/record_fields.h"
#include "store/json_file_error.h"

namespace tessarin::pairwise {

using crypto::ByteView;
using crypto::CryptoError;
using crypto::CryptoResult;
using crypto::kMaxRegistrationId;
using crypto::LocalIdentity;
using crypto::refresh_public_keys;

namespace {

struct PersistedOpkV1 {
  std::uint32_t key_id = 0;
  std::string secret_b64;
  TESSARIN_RECORD_FIELDS(PersistedOpkV1, (key_id, "keyId"), (secret_b64, "secretB64"));
  // Wipes the capacity and not just the size, so bytes left behind the current end of the string
  // go too.
  ~PersistedOpkV1() { secure_zero(secret_b64.data(), secret_b64.capacity()); }
};

// The JSON record as read, before any check on version, key length or id range. The destructor
// wipes the two strings held here; each entry of opk_secrets wipes its own.
struct PersistedIdentityV1 {
  std::uint32_t v = 0;
  std::string identity_secret_b64;
  std::string signed_prekey_secret_b64;
  std::uint32_t signed_prekey_id = 0;
  std::uint32_t registration_id = 0;
  std::uint32_t next_opk_id = 0;
  std::vector<PersistedOpkV1> opk_secrets;
  TESSARIN_RECORD_FIELDS(PersistedIdentityV1, (v, "v"), (identity_secret_b64, "identitySecretB64"),
                         (signed_prekey_secret_b64, "signedPrekeySecretB64"),
                         (signed_prekey_id, "signedPrekeyId"), (registration_id, "registrationId"),
                         (next_opk_id, "nextOpkId"), (opk_secrets, "opkSecrets"));
  ~PersistedIdentityV1() {
    secure_zero(identity_secret_b64.data(), identity_secret_b64.capacity());
    secure_zero(signed_prekey_secret_b64.data(), signed_prekey_secret_b64.capacity());
  }
};

// The base64 text of a private key is as secret as the key, so the temporary is held in a
// SecureString that wipes it.
void append_b64(std::string& out, const Key32& key) {
  SecureString b64(base64_encode({key.data(), 32}));
  out += b64.str();
}

CryptoResult<Key32> decode_secret(const std::string& text) {
  auto bytes = base64_decode(text);
  if (!bytes.has_value()) return fail(CryptoError::local_store("invalid identity secret b64"));
  // The exact length is checked before the copy: a shorter value would make memcpy read past the
  // decoded bytes, and a longer one would be cut silently.
  if (bytes->size() != 32)
    return fail(CryptoError::local_store("identity secret must be 32 bytes"));
  Key32 key;
  std::memcpy(key.data(), bytes->data(), 32);
  return key;
}

}  // namespace

SecureString serialize_identity(const LocalIdentity& identity) {
  SecureString text;
  std::string& out = text.mutable_str();
  // Room for every key up front, so the buffer never moves and leaves a copy behind.
  out.reserve(256 + identity.one_time_prekeys.size() * 96);
  out += "{\"v\":1,\"identitySecretB64\":\"";
  append_b64(out, identity.identity_private);
  out += "\",\"signedPrekeySecretB64\":\"";
  append_b64(out, identity.signed_prekey_private);
  out += "\",\"signedPrekeyId\":" + std::to_string(identity.signed_prekey_id);
  out += ",\"registrationId\":" + std::to_string(identity.registration_id);
  out += ",\"nextOpkId\":" + std::to_string(identity.next_one_time_prekey_id);
  out += ",\"opkSecrets\":[";
  bool first = true;
  // The comma goes before every entry but the first, so an identity without prekeys yields an
  // empty array.
  for (const auto& [id, secret] : identity.one_time_prekeys) {
    if (!first) out += ",";
    first = false;
    out += "{\"keyId\":" + std::to_string(id) + ",\"secretB64\":\"";
    append_b64(out, secret);
    out += "\"}";
  }
  out += "]}";
  return text;
}

CryptoResult<LocalIdentity> parse_identity(ByteView plaintext) {
  const std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
  auto parsed = store::parse_json_file_text(text);
  if (!parsed.ok()) return fail(CryptoError::local_store(parsed.error()));
  PersistedIdentityV1 record;
  Status read = json::read_value(*parsed, record);
  // The parsed tree holds its own copy of the secrets. It is wiped before the read result is
  // checked, so the error path leaves none behind either.
  json::wipe_secrets(*parsed);
  if (!read.ok()) return fail(CryptoError::local_store(store::json_file_error(text, read.error())));
  if (record.v != 1) return fail(CryptoError::local_store("unsupported identity version"));

  LocalIdentity identity;
  TESSARIN_TRY_ASSIGN(identity.identity_private, decode_secret(record.identity_secret_b64));
  TESSARIN_TRY_ASSIGN(identity.signed_prekey_private,
                      decode_secret(record.signed_prekey_secret_b64));
  for (const auto& opk : record.opk_secrets) {
    // A failure here releases `identity`, whose keys (the prekeys so far included) wipe themselves.
    TESSARIN_TRY_ASSIGN(Key32 secret, decode_secret(opk.secret_b64));
    identity.one_time_prekeys.insert_or_assign(opk.key_id, secret);  // a later duplicate wins
  }
  // Brings the stored id into the range 1 to kMaxRegistrationId: 0 becomes 1, and a value above
  // the limit becomes the limit.
  identity.registration_id =
      record.registration_id == 0 ? 1 : std::min(record.registration_id, kMaxRegistrationId);
  // Key ids start at 1, so a stored 0 is raised to 1.
  identity.next_one_time_prekey_id = record.next_opk_id == 0 ? 1 : record.next_opk_id;
  identity.signed_prekey_id = record.signed_prekey_id;
  // Must run after both private keys and all prekeys are in place, since the file has no public
  // keys to read.
  refresh_public_keys(identity);
  return identity;
}

}  // namespace tessarin::pairwise
