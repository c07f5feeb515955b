/*
 * Draws the key from OpenSSL's generator and encodes it as lowercase hex.
 */
#include "platform/host/launch_secret.h"

#include <openssl/rand.h>

namespace tessarin::platform {

Result<SecureString> make_launch_secret() {
  SecretKey<32> key;
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    return fail(std::string("no random bytes for the bridge"));
  static constexpr char kHex[] = "0123456789abcdef";
  SecureString secret;
  // Room for all 64 digits up front, so growth leaves no partial copies behind.
  secret.mutable_str().reserve(64);
  for (std::uint8_t byte : key.bytes) {
    // High digit first: 0x3f gives "3f".
    secret.mutable_str().push_back(kHex[byte >> 4]);
    secret.mutable_str().push_back(kHex[byte & 15]);
  }
  return secret;
}

}  // namespace tessarin::platform
