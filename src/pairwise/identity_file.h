// The plaintext of signal/identity_v1.blob, PersistedIdentityV1:
//   {"v":1,"identitySecretB64","signedPrekeySecretB64","signedPrekeyId","registrationId",
//    "nextOpkId","opkSecrets":[{"keyId","secretB64"},...]}
// Pure conversions; the file itself is written and read in identity_store.
#pragma once

#include "common/secure_bytes.h"
#include "crypto/crypto_error.h"
#include "crypto/local_identity.h"

namespace tessarin::pairwise {

SecureString serialize_identity(const crypto::LocalIdentity& identity);

// The identity, or the local-store error of the first fault: the reader's message,
// "unsupported identity version", "invalid identity secret b64" or
// "identity secret must be 32 bytes".
crypto::CryptoResult<crypto::LocalIdentity> parse_identity(crypto::ByteView plaintext);

}  // namespace tessarin::pairwise
