/*
 * Remembers the plaintexts of messages a session has already opened, keyed by the SHA-256 digest
 * of the message, and stores them in one sealed file per session. Answers are ordered oldest to
 * newest, in memory and in the file, and trimming relies on that order. Saving serializes the
 * record, seals it and hands it to the store's commit; loading undoes this and falls back to an
 * empty record on any failure. The persist key is written inside the record as well as shaping the
 * file name, and parsing checks it.
 */
#include "pairwise/opened_messages.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/atomic_file.h"
#include "common/private_folder.h"
#include "store/path_component.h"
#include "store/sealed_file.h"
#include "store/store_layout.h"
#include "store/store_writes.h"

namespace tessarin::pairwise {

using crypto::Bytes;
using crypto::ByteView;
using crypto::CryptoError;
using crypto::CryptoResult;
using crypto::Digest;
using crypto::sha256;

namespace {

namespace fs = std::filesystem;

// Leading byte of the record. Parsing refuses any other value, so a changed layout needs a new
// number.
constexpr std::uint8_t kRecordVersion = 1;

// Writes the lowest `bytes` bytes, highest first: 300 in two bytes becomes 1, 44. Higher bits are
// dropped without notice, so the value must fit the field.
void put_be(SecureBytes& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Reads fixed-size big-endian fields off the front of a byte view.
class Reader {
 public:
  explicit Reader(ByteView bytes) : rest_(bytes) {}
  // When too few bytes are left it returns false and changes neither `value` nor the position.
  bool number(std::uint64_t& value, std::size_t bytes) {
    if (rest_.size() < bytes) return false;
    value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | rest_[i];
    rest_ = rest_.subspan(bytes);
    return true;
  }
  // Hands out a view into the input, not a copy, so the input must outlive it. Comparing the
  // length first keeps a size read from the file from running past the end.
  bool take(ByteView& out, std::size_t bytes) {
    if (rest_.size() < bytes) return false;
    out = rest_.first(bytes);
    rest_ = rest_.subspan(bytes);
    return true;
  }
  bool done() const { return rest_.empty(); }

 private:
  ByteView rest_;
};

}  // namespace

// Searches from the newest answer back. The pointer refers into the record and is good until the
// next remember, which may move or drop answers.
const SecureBytes* OpenedMessages::find(const Digest& digest) const {
  for (auto it = answers_.rbegin(); it != answers_.rend(); ++it) {
    if (it->digest == digest) return &it->plaintext;
  }
  return nullptr;
}

void OpenedMessages::remember(const Digest& digest, SecureBytes plaintext) {
  // An older answer for the same digest is removed first, so a digest occurs once and remembering
  // it again makes it the newest.
  std::erase_if(answers_, [&digest](const OpenedAnswer& a) { return a.digest == digest; });
  answers_.push_back(OpenedAnswer{digest, std::move(plaintext)});
  // Keep the newest answers within both bounds; the newest one always stays.
  std::size_t kept = 0;
  std::size_t budget = 0;
  auto first_kept = answers_.end();
  // Walks from newest to oldest, adding up sizes, and stops at the first answer that breaks a
  // bound. With a budget of 100 and sizes 50, 40, 30 from oldest to newest, the sums are 30, 70
  // and 120, so the 50 is dropped.
  for (auto it = answers_.end(); it != answers_.begin();) {
    --it;
    budget += it->plaintext.size();
    // The test on `kept` lets the newest answer through even when it alone exceeds the budget.
    if (kept > 0 && (kept == kOpenedAnswersKept || budget > kOpenedPlaintextBudget)) break;
    ++kept;
    first_kept = it;
  }
  answers_.erase(answers_.begin(), first_kept);
}

Digest opened_message_digest(ByteView message) {
  return sha256(message);
}

// The key is sanitized before it becomes part of a path. Different keys can end up with the same
// file name, which is why the record carries the full key.
CryptoResult<fs::path> opened_messages_path(const fs::path& root, std::string_view persist_key) {
  TESSARIN_TRY_ASSIGN(std::string component, store::sanitize_path_component(persist_key));
  return root / store::kOpenedDir / (component + store::kBlobExtension);
}

SecureBytes serialize_opened_messages(std::string_view persist_key, const OpenedMessages& record) {
  SecureBytes out;
  // The 5 is one version byte, two for the key length and two for the answer count; the 36 is a
  // 32-byte digest and a four-byte length. A 10-byte key with one 20-byte answer takes 5 + 10 + 36
  // + 20 = 71 bytes. Reserving that keeps the buffer of plaintexts from being reallocated as it
  // fills.
  std::size_t size = 5 + persist_key.size();
  for (const OpenedAnswer& answer : record.answers()) size += 36 + answer.plaintext.size();
  out.reserve(size);
  out.push_back(kRecordVersion);
  put_be(out, persist_key.size(), 2);
  out.insert(out.end(), persist_key.begin(), persist_key.end());
  put_be(out, record.answers().size(), 2);
  for (const OpenedAnswer& answer : record.answers()) {
    out.insert(out.end(), answer.digest.begin(), answer.digest.end());
    put_be(out, answer.plaintext.size(), 4);
    out.insert(out.end(), answer.plaintext.begin(), answer.plaintext.end());
  }
  return out;
}

// All or nothing: a wrong version, another key, a short field or leftover bytes gives no record
// instead of a partial one. The fields are read in exactly the order serialize_opened_messages
// writes them.
std::optional<OpenedMessages> parse_opened_messages(ByteView plaintext,
                                                    std::string_view persist_key) {
  Reader reader(plaintext);
  std::uint64_t version = 0, key_size = 0, count = 0;
  ByteView key;
  if (!reader.number(version, 1) || version != kRecordVersion) return std::nullopt;
  if (!reader.number(key_size, 2) || !reader.take(key, key_size)) return std::nullopt;
  // A record of another session (ids that share a file name) is none of this session's.
  if (std::string_view(reinterpret_cast<const char*>(key.data()), key.size()) != persist_key)
    return std::nullopt;
  if (!reader.number(count, 2) || count > kOpenedAnswersKept) return std::nullopt;
  OpenedMessages record;
  for (std::uint64_t i = 0; i < count; ++i) {
    ByteView digest, text;
    std::uint64_t length = 0;
    if (!reader.take(digest, 32) || !reader.number(length, 4) || !reader.take(text, length))
      return std::nullopt;
    Digest d{};
    std::memcpy(d.data(), digest.data(), d.size());
    // Answers are stored oldest first and remember appends, so the order survives a round trip.
    // The same call applies the size bounds again and drops an earlier duplicate.
    record.remember(d, SecureBytes(text.begin(), text.end()));
  }
  if (!reader.done()) return std::nullopt;
  return record;
}

// Each failure, from a bad key to an unreadable or foreign record, gives an empty record. The
// caller cannot tell these cases from a session that has remembered nothing yet.
OpenedMessages load_opened_messages(const store::LocalStore& store, std::string_view persist_key) {
  auto path = opened_messages_path(store.root, persist_key);
  if (!path.ok()) return {};
  std::error_code ec;
  // Saves go through the store's commit, so the newest record may still be waiting there with no
  // file on disk; both places are checked before giving up.
  if (!store::store_file_waiting(store, *path) && !fs::is_regular_file(*path, ec)) return {};
  auto bytes = store::read_store_file(store, *path);
  if (!bytes.ok()) return {};
  auto plaintext = store::open_store_file(store, *bytes);
  if (!plaintext.ok()) return {};
  auto record = parse_opened_messages(*plaintext, persist_key);
  return record.has_value() ? std::move(*record) : OpenedMessages{};
}

CryptoResult<void> save_opened_messages(const store::LocalStore& store,
                                        std::string_view persist_key,
                                        const OpenedMessages& record) {
  TESSARIN_TRY_ASSIGN(fs::path path, opened_messages_path(store.root, persist_key));
  std::error_code ec = create_private_folders(path.parent_path());
  if (ec) return fail(CryptoError::from_io(ec));
  const SecureBytes plaintext = serialize_opened_messages(persist_key, record);
  TESSARIN_TRY_ASSIGN(Bytes sealed, store::seal_store_file(store, plaintext));
  // Success here means the store has accepted the write for its commit; the sealed bytes are moved
  // in and must not be used afterwards.
  return store::write_store_file_at_commit(store, path, std::move(sealed),
                                           store::WaitRank::kAnswer);
}

CryptoResult<void> delete_opened_messages(const store::LocalStore& store,
                                          std::string_view persist_key) {
  TESSARIN_TRY_ASSIGN(fs::path path, opened_messages_path(store.root, persist_key));
  // The waiting write is dropped before the file is removed; otherwise a later commit could bring
  // the deleted record back.
  store::forget_waiting_file(store, path);
  Status removed = remove_file_if_present(path);
  if (!removed.ok()) return fail(CryptoError::from_io(removed.error()));
  return {};
}

}  // namespace tessarin::pairwise
