// The per-launch secret the bridge script carries: 32 random bytes as 64 hex digits.
#pragma once

#include "common/result.h"
#include "common/secure_bytes.h"

namespace tessarin::platform {

Result<SecureString> make_launch_secret();

}  // namespace tessarin::platform
