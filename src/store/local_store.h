// The open local store: its root, the cached peer identity records and accepted group members,
// and the data-encryption key. The key wipes itself when the store is released (destroyed,
// replaced in its slot, or dropped at the end of a key probe).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/secure_bytes.h"
#include "crypto/peer_identity_record.h"

namespace tessarin::store {

struct LocalStore {
  std::filesystem::path root;
  // Cache of peers.enc: peer user id -> record.
  crypto::PeerMap peers;
  // Cache of membership.enc: conversation id -> accepted user ids.
  std::map<std::string, std::vector<std::string>> membership;
  Key32 dek;
};

}  // namespace tessarin::store
