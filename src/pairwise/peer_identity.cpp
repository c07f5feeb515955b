/*
 * Keeps the open store's peer map and the sealed peers.enc in step. Loading reads, unseals and
 * parses the file, and replaces the map as its last step. A change goes the other way: the map is
 * edited in memory, then written out whole as JSON, sealed, and either put on disk or left waiting
 * for the next commit. The functions that edit the map copy it first, so that a save that fails
 * can be undone. observe_peer_identity decides what a presented key means and hands a first use to
 * store_peer_identity.
 */
#include "pairwise/peer_identity.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "common/atomic_file.h"
#include "common/json_read.h"
#include "common/json_write.h"
#include "common/record_fields.h"
#include "store/json_file_error.h"
#include "store/sealed_file.h"
#include "store/store_layout.h"
#include "store/store_writes.h"

namespace tessarin::pairwise {

using crypto::as_bytes;
using crypto::CryptoError;
using crypto::CryptoResult;
using crypto::PeerIdentityRecord;
using crypto::PeerMap;

namespace {

// The file object: one required member, "peers", read as a map below.
struct PeerIdentityFile {
  // Held as a raw value, so its type is checked by hand in parse_peer_identity_file, and its
  // members are walked there one by one.
  json::Value peers;
  TESSARIN_RECORD_FIELDS(PeerIdentityFile, (peers, "peers"));
};

std::filesystem::path peers_path(const store::LocalStore& store) {
  return store.root / store::kPeersFile;
}

}  // namespace

std::int64_t current_time_millis() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, for example -5, which becomes 0.
  return millis < 0 ? 0 : static_cast<std::int64_t>(millis);
}

std::string peer_identity_file_text(const PeerMap& peers) {
  json::Ordered members = json::Ordered::object();
  for (const auto& [peer_user_id, record] : peers)
    members[peer_user_id] = json::write_value(record);
  json::Ordered file = json::Ordered::object();
  file["peers"] = std::move(members);
  return json::dump(file);
}

// One unreadable record fails the whole file; no partial map is returned.
CryptoResult<PeerMap> parse_peer_identity_file(std::string_view text) {
  auto parsed = store::parse_json_file_text(text);
  if (!parsed.ok()) return fail(CryptoError::local_store(parsed.error()));
  PeerIdentityFile file;
  if (auto read = json::read_value(*parsed, file); !read.ok()) {
    return fail(CryptoError::local_store(store::json_file_error(text, read.error())));
  }
  if (!file.peers.is_object()) {
    return fail(CryptoError::local_store(
        store::json_file_error(text, json::invalid_type(file.peers, "a map"))));
  }
  PeerMap peers;
  for (const auto& [peer_user_id, value] : file.peers.members) {
    PeerIdentityRecord record;
    if (auto read = json::read_value(value, record); !read.ok()) {
      return fail(CryptoError::local_store(store::json_file_error(text, read.error())));
    }
    // A repeated member name: the later one wins.
    peers.insert_or_assign(peer_user_id, std::move(record));
  }
  return peers;
}

// The map is serialized and sealed during this call, for either value of `when`. A waiting write
// therefore holds the records as they are now, and a later change needs a save of its own.
CryptoResult<void> save_peer_identities(const store::LocalStore& store, PeerWrite when) {
  std::string text = peer_identity_file_text(store.peers);
  TESSARIN_TRY_ASSIGN(auto sealed, store::seal_store_file(store, as_bytes(text)));
  if (when == PeerWrite::kAtCommit) {
    return store::write_store_file_at_commit(store, peers_path(store), std::move(sealed),
                                             store::WaitRank::kState);
  }
  // An older map still waiting for the commit would otherwise be written over this newer file.
  store::forget_waiting_file(store, peers_path(store));
  if (auto written = write_file_atomic(peers_path(store), sealed); !written.ok()) {
    return fail(CryptoError::from_io(written.error()));
  }
  return {};
}

// `before` must be copied ahead of the edit. Only a failure reported by this call is undone: with
// kAtCommit, success means the write is waiting, and a commit that fails later does not bring the
// old records back.
CryptoResult<void> save_peer_identities_or_restore(store::LocalStore& store, PeerMap before,
                                                   PeerWrite when) {
  auto saved = save_peer_identities(store, when);
  if (!saved.ok()) store.peers = std::move(before);
  return saved;
}

CryptoResult<void> load_peer_identities(store::LocalStore& store) {
  std::error_code ec;
  const auto path = peers_path(store);
  if (!std::filesystem::exists(path, ec) || ec) {
    store.peers = PeerMap{};
    return {};
  }
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return fail(CryptoError::from_io(bytes.error()));
  TESSARIN_TRY_ASSIGN(auto plaintext, store::open_store_file(store, *bytes));
  // The view points into `plaintext`, which has to stay alive until the parse is done.
  std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
  TESSARIN_TRY_ASSIGN(auto peers, parse_peer_identity_file(text));
  store.peers = std::move(peers);
  return {};
}

// Builds a fresh record, so a pending key or an earlier acknowledgement time under this id is gone
// afterwards. If the save fails, the whole map goes back to its state before the insertion.
CryptoResult<PeerIdentityRecord> store_peer_identity(store::LocalStore& store,
                                                     std::string_view peer_user_id,
                                                     std::string_view identity_public_b64,
                                                     std::optional<std::string> device_id,
                                                     std::optional<std::int64_t> safety_acked_at,
                                                     PeerWrite when) {
  PeerIdentityRecord record;
  record.peer_user_id = std::string(peer_user_id);
  record.identity_public_b64 = std::string(identity_public_b64);
  record.device_id = std::move(device_id);
  record.trusted = true;
  record.safety_acked_at = safety_acked_at;
  PeerMap before = store.peers;
  store.peers.insert_or_assign(record.peer_user_id, record);
  TESSARIN_TRY_VOID(save_peer_identities_or_restore(store, std::move(before), when));
  return record;
}

// With key A trusted and B pending, presenting A clears B and answers kTrusted; presenting B again
// keeps it pending and fails; presenting C replaces B as the pending key and fails. A stays the
// trusted key in all three cases, as nothing here promotes a pending key.
CryptoResult<TofuOutcome> observe_peer_identity(store::LocalStore& store,
                                                std::string_view peer_user_id,
                                                std::string_view presented_b64,
                                                const std::optional<std::string>& device_id,
                                                PeerWrite when) {
  auto it = store.peers.find(std::string(peer_user_id));
  if (it == store.peers.end()) {
    // First use trusts the key without an acknowledgement time, as no user has confirmed it yet.
    TESSARIN_TRY_VOID(
        store_peer_identity(store, peer_user_id, presented_b64, device_id, std::nullopt, when));
    return TofuOutcome::kFirstUse;
  }
  PeerIdentityRecord& record = it->second;
  // The usual case changes nothing and so skips the save; a different device id is not recorded on
  // this path.
  if (record.identity_public_b64 == presented_b64 && !record.pending_identity_public_b64) {
    return TofuOutcome::kTrusted;
  }
  // Copied before `record` is edited, since `record` refers into the map itself. A failed save
  // replaces the map, so `record` must not be used after one.
  PeerMap before = store.peers;
  if (record.identity_public_b64 == presented_b64) {
    record.pending_identity_public_b64.reset();
    if (device_id) record.device_id = device_id;
    TESSARIN_TRY_VOID(save_peer_identities_or_restore(store, std::move(before), when));
    return TofuOutcome::kTrusted;
  }
  record.pending_identity_public_b64 = std::string(presented_b64);
  if (device_id) record.device_id = device_id;
  std::string stored = record.identity_public_b64;
  // Saved at once whatever `when` says: this path ends in an error, and a caller that stops there
  // may never reach the commit that would write the pending key.
  TESSARIN_TRY_VOID(save_peer_identities_or_restore(store, std::move(before)));
  return fail(CryptoError::identity_key_changed(std::string(peer_user_id), std::move(stored),
                                                std::string(presented_b64)));
}

}  // namespace tessarin::pairwise
