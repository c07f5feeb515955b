// The write path of the open store's files, and its commit.
//
// Three kinds of write, by what a crash may cost:
//   write_store_file_now        durable when it returns (identity, peers, the state written by
//                               sealing or setting up a session). Whatever is waiting is
//                               committed first, so no state on disk is ever ahead of the
//                               answers and lines it moved past.
//   write_store_file_unsynced   in place at once (safe against the program being killed), durable
//                               at the next commit: message records.
//   write_store_file_at_commit  held in memory until the next commit: the state an opening moved
//                               on (session, group state) and the answers of opened messages.
//                               Until then the files on disk hold the state before those
//                               openings, which opens the same messages again.
//
// commit_store_writes makes all of it durable, in this order: the temporary files of every
// waiting write are written; one flush (the message records and the temporary files); the
// answers are moved into place; one flush; the states are moved into place; one flush. A crash
// of the operating system at any point leaves each state on disk no further than the answers and
// message records it moved past. Every function here runs under the "local store mutex".
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <vector>

#include "crypto/crypto_error.h"
#include "crypto/primitives.h"
#include "store/local_store.h"

namespace tessarin::store {

// The store commits by itself once this many waiting writes piled up, or the first of them waited
// this long (so a state that a kill left behind stays well inside the number of messages a
// session may skip, and still opens what follows).
inline constexpr std::size_t kWaitingStepsBound = 500;
inline constexpr std::chrono::milliseconds kWaitingTimeBound{2000};

enum class WaitRank {
  kAnswer,  // the answers of opened messages
  kState,   // a state that moved past messages (session, group state)
};

crypto::CryptoResult<void> write_store_file_now(const LocalStore& store,
                                                const std::filesystem::path& path,
                                                crypto::ByteView sealed);
crypto::CryptoResult<void> write_store_file_unsynced(const LocalStore& store,
                                                     const std::filesystem::path& path,
                                                     crypto::ByteView sealed);
crypto::CryptoResult<void> write_store_file_at_commit(const LocalStore& store,
                                                      const std::filesystem::path& path,
                                                      crypto::Bytes sealed, WaitRank rank);

// The bytes of a store file: those waiting for the commit when there are, else the file's.
Result<std::vector<std::uint8_t>> read_store_file(const LocalStore& store,
                                                  const std::filesystem::path& path);
// Whether a write of the path waits for the commit.
bool store_file_waiting(const LocalStore& store, const std::filesystem::path& path);
// Drops the waiting write of a file being deleted.
void forget_waiting_file(const LocalStore& store, const std::filesystem::path& path);

// Makes every write so far durable; nothing waiting costs nothing.
crypto::CryptoResult<void> commit_store_writes(const LocalStore& store);

}  // namespace tessarin::store
