// The credential entry "local_db_dek_v1" together with what this process knows it holds. The
// key is written to the credential store when it is new or changed, or after the entry was found
// missing, not on every save of a store file: the record remembers which key (for which store
// root) the entry is known to hold, and forgets it whenever the entry is removed or answers with
// an error. It keeps a digest of the key, not the key.
#pragma once

#include <filesystem>
#include <optional>

#include "common/named_mutex.h"
#include "common/secure_bytes.h"
#include "crypto/primitives.h"
#include "platform/credentials/credential_store.h"

namespace tessarin::store {

class DekKeyringRecord {
 public:
  // Whether the entry is known to hold `dek`, stored for `root`.
  bool holds(const std::filesystem::path& root, const Key32& dek);
  void remember(const std::filesystem::path& root, const Key32& dek);
  void forget();

 private:
  NamedMutex mutex_{"dek record mutex"};
  std::optional<std::filesystem::path> root_;
  crypto::Digest digest_{};
};

// What the key handling needs of the credential store: the store itself and the record.
struct DekKeyring {
  platform::CredentialStore& credentials;
  DekKeyringRecord& record;
};

}  // namespace tessarin::store
