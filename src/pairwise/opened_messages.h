// The answers of the last messages a session opened, so that opening the same ciphertext again
// (a duplicated envelope, or a retry after the program stopped between the open and the page
// storing the line) gives the same plaintext instead of "decrypt failed".
//
// One sealed file per session, <root>/opened/<persist key component>.blob, beside (never
// inside) the sessions folder. Its plaintext, all integers big-endian:
//   version (1 byte, 1) | persist key length (2) | persist key |
//   entry count (2) | entries, oldest first: SHA-256 of the message (32) | length (4) | plaintext
// The plaintexts are secrets: they live only in zeroing buffers and sealed files.
//
// An opening's answer reaches this file no later than the advanced session reaches its own (both
// are written with the store's next commit, the answers first), so a message whose step reached
// the session file can always be answered again. The caller holds the
// "local store mutex" around the file operations.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/secure_bytes.h"
#include "crypto/crypto_error.h"
#include "crypto/primitives.h"
#include "store/local_store.h"

namespace tessarin::pairwise {

inline constexpr std::size_t kOpenedAnswersKept = 64;
// Older answers are dropped once the kept plaintexts exceed this (the newest is always kept).
inline constexpr std::size_t kOpenedPlaintextBudget = std::size_t{1} << 20;

struct OpenedAnswer {
  crypto::Digest digest{};
  SecureBytes plaintext;
};

class OpenedMessages {
 public:
  // The answer kept for the message digest, or nullptr.
  const SecureBytes* find(const crypto::Digest& digest) const;
  // Keeps the answer as the newest, dropping the oldest beyond the bounds.
  void remember(const crypto::Digest& digest, SecureBytes plaintext);
  const std::vector<OpenedAnswer>& answers() const { return answers_; }

 private:
  std::vector<OpenedAnswer> answers_;  // oldest first
};

crypto::Digest opened_message_digest(crypto::ByteView message);

crypto::CryptoResult<std::filesystem::path> opened_messages_path(const std::filesystem::path& root,
                                                                 std::string_view persist_key);

// The record of the session; an absent, unreadable or foreign file is an empty record (it only
// ever saves work, so it never stops an opening).
OpenedMessages load_opened_messages(const store::LocalStore& store, std::string_view persist_key);
// Sealed; the folder is made when missing. The file is written with the store's next commit,
// before the session state that moved past the message (store/store_writes.h).
crypto::CryptoResult<void> save_opened_messages(const store::LocalStore& store,
                                                std::string_view persist_key,
                                                const OpenedMessages& record);
// Removes the session's record; none there is no failure.
crypto::CryptoResult<void> delete_opened_messages(const store::LocalStore& store,
                                                  std::string_view persist_key);

// The plaintext of a record file, and its reading (nullopt when malformed). Exposed for tests.
SecureBytes serialize_opened_messages(std::string_view persist_key, const OpenedMessages& record);
std::optional<OpenedMessages> parse_opened_messages(crypto::ByteView plaintext,
                                                    std::string_view persist_key);

}  // namespace tessarin::pairwise
