// An in-memory credential store for tests, with failures that can be switched on per
// operation to stand in for a missing Secret Service, a locked collection or a D-Bus error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/credentials/credential_store.h"

namespace tessarin::platform {

class MemoryCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<SecureString>> get(std::string_view service,
                                          std::string_view entry) override {
    ++gets;
    if (get_error) return fail(*get_error);
    auto it = entries_.find(key(service, entry));
    if (it == entries_.end()) return std::optional<SecureString>{};
    return std::optional<SecureString>{it->second};
  }
  Status set(std::string_view service, std::string_view entry,
             const SecureString& secret) override {
    ++sets;
    if (set_error) return fail(*set_error);
    entries_.insert_or_assign(key(service, entry), secret);
    return {};
  }
  Status remove(std::string_view service, std::string_view entry) override {
    ++removes;
    if (remove_error) return fail(*remove_error);
    entries_.erase(key(service, entry));
    return {};
  }

  // Direct access for test set-up and checks, bypassing the failure switches.
  void put(std::string_view service, std::string_view entry, std::string value) {
    entries_.insert_or_assign(key(service, entry), SecureString(std::move(value)));
  }
  std::optional<std::string> peek(std::string_view service, std::string_view entry) const {
    auto it = entries_.find(key(service, entry));
    if (it == entries_.end()) return std::nullopt;
    return it->second.str();
  }

  std::optional<std::string> get_error;
  std::optional<std::string> set_error;
  std::optional<std::string> remove_error;
  int gets = 0;
  int sets = 0;
  int removes = 0;

 private:
  static std::pair<std::string, std::string> key(std::string_view service, std::string_view entry) {
    return {std::string(service), std::string(entry)};
  }
  std::map<std::pair<std::string, std::string>, SecureString> entries_;
};

}  // namespace tessarin::platform
