// The local identity: the identity key pair, the signed prekey and the one-time prekeys.
// Private keys wipe themselves when released.
#pragma once

#include <cstdint>
#include <map>

#include "common/secure_bytes.h"
#include "crypto/primitives.h"

namespace tessarin::crypto {

struct LocalIdentity {
  Key32 identity_private;
  PublicKey identity_public{};
  Key32 signed_prekey_private;
  PublicKey signed_prekey_public{};
  std::map<std::uint32_t, Key32> one_time_prekeys;  // key id -> private key, ascending
  std::uint32_t signed_prekey_id = 1;
  std::uint32_t registration_id = 1;
  std::uint32_t next_one_time_prekey_id = 1;
};

}  // namespace tessarin::crypto
