// The open local store: its root, the cached peer identity records and accepted group members,
// and the data-encryption key (wiped when the store is released).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/secure_bytes.h"

namespace tessarin::store {

struct LocalStore {
  std::filesystem::path root;
  // Conversation id -> sorted accepted user ids.
  std::map<std::string, std::vector<std::string>> membership;
  Key32 dek;
};

}  // namespace tessarin::store
