/*
 * OPENSSL_cleanse is used because compilers may drop a plain memset.
 */
#include "common/secure_bytes.h"

#include <openssl/crypto.h>

namespace tessarin {

void secure_zero(void* data, std::size_t size) {
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

}  // namespace tessarin
