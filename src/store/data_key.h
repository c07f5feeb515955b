// The data-encryption key: kept in the credential store under "local_db_dek_v1", chosen at
// store initialisation from the candidates that open the data on disk, replaced by a fresh
// key (after a quarantine of the unreadable data) when none does.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/secure_bytes.h"
#include "crypto/crypto_error.h"
#include "platform/credentials/credential_store.h"
#include "store/dek_keyring.h"

namespace tessarin::store {

struct DekCandidate {
  Key32 key;
  std::string source;  // "keyring" or "mirror"
};

// Trims white space and decodes canonical base64 of exactly 32 bytes ("dek b64: ...",
// "dek length != 32").
crypto::CryptoResult<Key32> decode_dek(std::string_view text);

// The credential entry first, then dek_mirror_v1 when it holds another key. A credential store
// failure other than a sure "missing" (a locked collection, an unreachable service) fails with
// "keyring: " + its text.
crypto::CryptoResult<std::vector<DekCandidate>> load_dek_candidates(
    DekKeyring keyring, const std::filesystem::path& root);

// Whether the root holds sealed data that a key must open: the identity, membership, peers, a
// group state, a session file or a message record.
bool store_has_ciphertext(const std::filesystem::path& root);

enum class ProbeResult {
  kOpened,           // a sealed file of the store opened under the key
  kRefused,          // sealed files were tried and none opened
  kNothingReadable,  // no sealed file could be read
};
// Tries the key on the store's files, in this order: identity, group states, membership, peers,
// session files, message files; the first file that opens ends the probe.
ProbeResult probe_dek(const std::filesystem::path& root, const Key32& key);

// Stores the key (base64) in the credential entry ("keyring: ...", "keyring set: ...") and
// remembers it as stored for `root`; a failure forgets what was known.
crypto::CryptoResult<void> store_dek_in_keyring(DekKeyring keyring,
                                                const std::filesystem::path& root,
                                                const Key32& dek);

// Makes sure the credential store holds the store's key: stores it unless this process knows
// the entry holds it already. Writes no file: the plain-text mirror is never written.
crypto::CryptoResult<void> write_dek_mirror(DekKeyring keyring, const std::filesystem::path& root,
                                            const Key32& dek);

// Reads the entry back and stores the key when the entry is missing or holds another one.
crypto::CryptoResult<void> confirm_dek_in_keyring(DekKeyring keyring,
                                                  const std::filesystem::path& root,
                                                  const Key32& dek);

// The key to open the store at `root` with (its folders exist already). When no known key
// opens the data, the fresh key is stored before anything is moved into quarantine.
crypto::CryptoResult<Key32> select_store_key(DekKeyring keyring, const std::filesystem::path& root);

}  // namespace tessarin::store
