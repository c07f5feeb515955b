// The operating system's credential store: entries addressed by a service and an entry name,
// each holding one text secret. A missing entry is its own answer, never an error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/secure_bytes.h"

namespace tessarin::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret, nullopt when the entry does not exist, or the store's error text.
  virtual Result<std::optional<SecureString>> get(std::string_view service,
                                                  std::string_view entry) = 0;
  virtual Status set(std::string_view service, std::string_view entry,
                     const SecureString& secret) = 0;
  // Removing a missing entry is no failure.
  virtual Status remove(std::string_view service, std::string_view entry) = 0;
};

}  // namespace tessarin::platform
