// The identity file reader on arbitrary plaintext: an identity or a local-store error, never a
// crash; an identity read back is written out and read again to the same keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pairwise/identity_file.h"

using namespace tessarin::crypto;
using namespace tessarin::pairwise;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto identity = parse_identity(ByteView(data, size));
  if (!identity.ok()) {
    if (identity.error().kind != CryptoError::Kind::kLocalStoreError) std::abort();
    return 0;
  }
  if (identity->registration_id < 1 || identity->registration_id > 15999 ||
      identity->next_one_time_prekey_id < 1) {
    std::abort();
  }
  tessarin::SecureString text = serialize_identity(*identity);
  auto again = parse_identity(as_bytes(text.str()));
  if (!again.ok() || !(again->identity_private == identity->identity_private) ||
      again->one_time_prekeys.size() != identity->one_time_prekeys.size()) {
    std::abort();
  }
  return 0;
}
