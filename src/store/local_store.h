// The open local store: its root, the cached peer identity records and accepted group members,
// and the data-encryption key. The key wipes itself when the store is released (destroyed,
// replaced in its slot, or dropped at the end of a key probe).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/file_writes.h"
#include "common/secure_bytes.h"
#include "crypto/peer_identity_record.h"

namespace tessarin::store {

// What the store has written since its last commit (store/store_writes.h): files whose writing
// waits for the commit (sealed bytes by path, in two ranks: the answers of opened messages go
// to disk before the states that moved past those messages), and whether files were written
// that no flush has made durable yet.
struct PendingWrites {
  std::map<std::filesystem::path, std::vector<std::uint8_t>> answers;
  std::map<std::filesystem::path, std::vector<std::uint8_t>> states;
  bool unflushed = false;
  // Waiting writes since the last commit, and when the first of them came; the store commits
  // by itself past a bound of either.
  std::size_t waiting_steps = 0;
  std::chrono::steady_clock::time_point first_waiting{};
};

struct LocalStore {
  std::filesystem::path root;
  // Cache of peers.enc: peer user id -> record.
  crypto::PeerMap peers;
  // Cache of membership.enc: conversation id -> accepted user ids.
  std::map<std::string, std::vector<std::string>> membership;
  Key32 dek;
  // The file operations (a test may put its own layer in), and the writes waiting for the next
  // commit. Both are used only under the "local store mutex"; the writes of a caller that holds
  // the store const are pending all the same.
  FileWrites* writes = &system_file_writes();
  mutable PendingWrites pending;
};

}  // namespace tessarin::store
