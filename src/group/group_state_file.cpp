/*
 * Turns a group state into a sealed JSON record on disk and back. Saving writes the record text,
 * seals it, proves that the sealed bytes open and then hands them to the store, either at once or
 * for its next commit. Loading runs the other way: read, open, parse into the persisted structs,
 * then restore, which decides whether the record may become a state. Different conversation ids
 * can map to one file name, so the id inside the record settles whose state it is.
 */
#include "group/group_state_file.h"

#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "common/base64.h"
#include "common/json_read.h"
#include "common/log.h"
#include "common/record_fields.h"
#include "group/secret_text.h"
#include "group/skdm_payload.h"
#include "store/data_key.h"
#include "store/json_file_error.h"
#include "store/path_component.h"
#include "store/sealed_file.h"
#include "store/store_layout.h"
#include "store/store_writes.h"

namespace tessarin::group {
namespace fs = std::filesystem;
namespace {

// One entry of the "remotes" array. It holds key text, so its destructor wipes that string;
// moved-from and temporary entries pass through the same destructor.
struct PersistedRemoteV1 {
  std::string sender_user_id;
  std::string chain_key_b64;
  std::uint32_t n = 0;
  TESSARIN_RECORD_FIELDS(PersistedRemoteV1, (sender_user_id, "senderUserId"),
                         (chain_key_b64, "chainKeyB64"), (n, "n"));
  PersistedRemoteV1() = default;
  PersistedRemoteV1(const PersistedRemoteV1&) = default;
  // The declared destructor suppresses the implicit move constructor. Without this line a growing
  // vector would copy the key text into its new storage instead of moving it.
  PersistedRemoteV1(PersistedRemoteV1&&) = default;
  ~PersistedRemoteV1() { wipe_string(chain_key_b64); }
};

// The record as read from JSON, before any check of its meaning. The optional fields let restore
// tell an absent value from a present one. group_key_b64 is read and wiped, but restore takes
// nothing from it.
struct PersistedGroupStateV1 {
  std::uint32_t v = 0;
  std::string conversation_id;
  std::uint64_t group_epoch = 0;
  std::string local_user_id;
  std::optional<std::string> own_chain_key_b64;
  std::optional<std::uint32_t> own_n;
  std::optional<std::vector<PersistedRemoteV1>> remotes;
  std::optional<std::string> group_key_b64;
  TESSARIN_RECORD_FIELDS(PersistedGroupStateV1, (v, "v"), (conversation_id, "conversationId"),
                         (group_epoch, "groupEpoch"), (local_user_id, "localUserId"),
                         (own_chain_key_b64, "ownChainKeyB64"), (own_n, "ownN"),
                         (remotes, "remotes"), (group_key_b64, "groupKeyB64"));
  // Only the two keys held directly need wiping here, because each entry of remotes wipes its own
  // key when the vector is destroyed.
  ~PersistedGroupStateV1() {
    if (own_chain_key_b64) wipe_string(*own_chain_key_b64);
    if (group_key_b64) wipe_string(*group_key_b64);
  }
};

// Checks version and owner before decoding any key, then builds the state in a local. One key that
// does not decode fails the whole record, so a caller gets a complete state or none.
crypto::CryptoResult<GroupState> restore(const PersistedGroupStateV1& record,
                                         std::string_view conversation_id) {
  // Both versions are read alike, while group_state_record writes 1, so a version 2 record becomes
  // version 1 at its next save.
  if (record.v != 1 && record.v != 2) {
    return fail(crypto::CryptoError::local_store("unsupported group state version"));
  }
  // Sanitised names can collide (a.b and a_b share a file): a file that belongs to another
  // conversation is never used as this one's state.
  if (record.conversation_id != conversation_id) {
    return fail(
        crypto::CryptoError::local_store("conversation " + std::string(conversation_id) +
                                         " collides with another id under the same file name"));
  }
  GroupState state;
  // An absent or empty key text means that there is no own chain, and own_n is then ignored. This
  // matches the writer, which puts null and 0 for a state without one.
  if (record.own_chain_key_b64.has_value() && !record.own_chain_key_b64->empty()) {
    TESSARIN_TRY_ASSIGN(Key32 key, decode_key_b64(*record.own_chain_key_b64));
    SenderChain own;
    own.chain_key = key;
    own.n = record.own_n.value_or(0);
    state.own.emplace(own);
  }
  if (record.remotes.has_value()) {
    for (const auto& remote : *record.remotes) {
      TESSARIN_TRY_ASSIGN(Key32 key, decode_key_b64(remote.chain_key_b64));
      // Indexing by sender makes the last entry win: if u1 is listed with n 3 and later with n 7,
      // the state keeps one chain for u1 with the second key and n 7.
      SenderChain& chain = state.remotes[remote.sender_user_id];
      chain.chain_key = key;
      chain.n = remote.n;
    }
  }
  // A restored state has an epoch of at least 1: a stored 0 becomes 1, and a stored 5 stays 5.
  state.group_epoch = record.group_epoch == 0 ? 1 : record.group_epoch;
  state.conversation_id = record.conversation_id;
  state.local_user_id = record.local_user_id;
  return state;
}

}  // namespace

crypto::CryptoResult<fs::path> group_state_path(const fs::path& root,
                                                std::string_view conversation_id) {
  TESSARIN_TRY_ASSIGN(std::string component, store::sanitize_path_component(conversation_id));
  return root / store::kGroupsDir / (component + store::kBlobExtension);
}

// Appends the text piece by piece to one SecureBytes, where a JSON tree would need further copies
// of the key text. The field names must stay equal to those in PersistedGroupStateV1, which reads
// this text back.
SecureBytes group_state_record(const GroupState& state) {
  SecureBytes out;
  // A size estimate, not a limit: three remotes reserve 256 + 3 * 96 = 544 bytes, and longer ids
  // simply make the buffer grow.
  out.reserve(256 + 96 * state.remotes.size());
  append(out, "{\"v\":1,\"conversationId\":");
  append_json_string(out, state.conversation_id);
  append(out, ",\"groupEpoch\":");
  append_number(out, state.group_epoch);
  append(out, ",\"localUserId\":");
  append_json_string(out, state.local_user_id);
  append(out, ",\"ownChainKeyB64\":");
  if (state.own.has_value()) {
    append(out, "\"");
    append_key_b64(out, state.own->chain_key);
    append(out, "\"");
  } else {
    append(out, "null");
  }
  append(out, ",\"ownN\":");
  append_number(out, state.own.has_value() ? state.own->n : 0);
  append(out, ",\"remotes\":[");
  bool first = true;
  for (const auto& [sender, chain] : state.remotes) {
    // The comma goes before every entry but the first, so no remotes give [] and two give a single
    // comma.
    if (!first) append(out, ",");
    first = false;
    append(out, "{\"senderUserId\":");
    append_json_string(out, sender);
    append(out, ",\"chainKeyB64\":\"");
    append_key_b64(out, chain.chain_key);
    append(out, "\",\"n\":");
    append_number(out, chain.n);
    append(out, "}");
  }
  append(out, "],\"groupKeyB64\":null}");
  return out;
}

Result<GroupState, GroupStateReadError> read_group_state_record(std::string_view text,
                                                                std::string_view conversation_id) {
  using Stage = GroupStateReadError::Stage;
  auto parsed = store::parse_json_file_text(text);
  if (!parsed.ok()) return fail(GroupStateReadError{Stage::kJson, parsed.error()});
  PersistedGroupStateV1 record;
  auto read = json::read_value(*parsed, record);
  // The parsed tree is wiped before the result is checked, so a record that fails to read leaves
  // no key text in it either. The copies in `record` are wiped by its destructor.
  json::wipe_secrets(*parsed);
  if (!read.ok()) {
    return fail(GroupStateReadError{Stage::kJson, store::json_file_error(text, read.error())});
  }
  auto state = restore(record, conversation_id);
  if (!state.ok()) return fail(GroupStateReadError{Stage::kState, state.error().message()});
  return std::move(state).value();
}

crypto::CryptoResult<std::optional<GroupState>> load_group_state(const store::LocalStore& store,
                                                                 std::string_view conversation_id) {
  TESSARIN_TRY_ASSIGN(fs::path path, group_state_path(store.root, conversation_id));
  std::error_code ec;
  // A state saved with kAtCommit may still be waiting for the store's commit. The disk is asked
  // only when nothing waits for this path; otherwise a fresh state could be taken for a missing
  // one.
  if (!store::store_file_waiting(store, path)) {
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return std::optional<GroupState>();
  }

  auto bytes = store::read_store_file(store, path);
  if (!bytes.ok()) return fail(crypto::CryptoError::from_io(bytes.error()));
  const std::string id(conversation_id);
  auto plaintext = store::open_store_file(store, *bytes);
  if (!plaintext.ok()) {
    log_line("group", "blob AEAD decrypt failed path=" + path.string() + " len=" +
                          std::to_string(bytes->size()) + " (keeping file; likely DEK mismatch)");
    // The text after the id tells which step failed: for a conversation g1 it is "g1:aead" here,
    // and "g1:json:" or "g1:state:" plus the message below. The file is left in place in each
    // case.
    return fail(crypto::CryptoError::group_blob_unloadable(id + ":aead"));
  }
  auto state = read_group_state_record(text_of(*plaintext), conversation_id);
  if (!state.ok()) {
    const GroupStateReadError& error = state.error();
    if (error.stage == GroupStateReadError::Stage::kJson) {
      log_line("group", "blob JSON parse failed path=" + path.string() + " err=" + error.message);
      return fail(crypto::CryptoError::group_blob_unloadable(id + ":json:" + error.message));
    }
    log_line("group", "blob from_persisted failed path=" + path.string() + " err=" + error.message);
    return fail(crypto::CryptoError::group_blob_unloadable(id + ":state:" + error.message));
  }
  return std::optional<GroupState>(std::move(state).value());
}

// Answers true only on proof: a file that cannot be read, opened or parsed, or whose id is missing
// or not a string, gives false. It skips restore, so the record's version and keys do not matter.
bool file_holds_another_conversation(const store::LocalStore& store,
                                     std::string_view conversation_id) {
  auto path = group_state_path(store.root, conversation_id);
  if (!path.ok()) return false;
  auto bytes = store::read_store_file(store, *path);
  if (!bytes.ok()) return false;
  auto plaintext = store::open_store_file(store, *bytes);
  if (!plaintext.ok()) return false;
  auto parsed = json::parse(text_of(*plaintext));
  if (!parsed.ok()) return false;
  const json::Value* stored = parsed->find("conversationId");
  // The comparison must come before the wipe, because `stored` points into the parsed tree.
  const bool other = stored != nullptr && stored->kind == json::Value::Kind::kString &&
                     stored->text != conversation_id;
  json::wipe_secrets(*parsed);
  return other;
}

crypto::CryptoResult<GroupState> require_group_state(const store::LocalStore& store,
                                                     std::string_view conversation_id) {
  TESSARIN_TRY_ASSIGN(std::optional<GroupState> state, load_group_state(store, conversation_id));
  if (state.has_value()) return std::move(*state);
  TESSARIN_TRY_ASSIGN(fs::path path, group_state_path(store.root, conversation_id));
  std::error_code ec;
  // This second look separates a file that is there after all from a group that was never set up.
  // If the lookup itself fails, exists returns false and the answer is "not initialized".
  if (fs::exists(path, ec)) {
    return fail(crypto::CryptoError::group_blob_unloadable(std::string(conversation_id)));
  }
  return fail(crypto::CryptoError::group_not_initialized(std::string(conversation_id)));
}

crypto::CryptoResult<void> save_group_state(const store::LocalStore& store, const GroupState& state,
                                            store::DekKeyring keyring, GroupWrite when) {
  TESSARIN_TRY_ASSIGN(fs::path path, group_state_path(store.root, state.conversation_id));
  SecureBytes record = group_state_record(state);
  TESSARIN_TRY_ASSIGN(crypto::Bytes sealed, store::seal_store_file(store, record));
  // The sealed bytes must open before they replace the file, so a bad write never costs the
  // state that is on disk.
  if (!store::open_store_file(store, sealed).ok()) {
    return fail(crypto::CryptoError::local_store(
        "group blob write verify failed (encrypt/decrypt roundtrip)"));
  }
  // Sealing and checking are done by now in both cases, so the choice affects only when the bytes
  // reach the disk. A failure in either branch returns before the key mirror is written.
  if (when == GroupWrite::kAtCommit) {
    TESSARIN_TRY_VOID(
        store::write_store_file_at_commit(store, path, std::move(sealed), store::WaitRank::kState));
  } else {
    TESSARIN_TRY_VOID(store::write_store_file_now(store, path, sealed));
  }
  (void)store::write_dek_mirror(keyring, store.root, store.dek);
  return {};
}

}  // namespace tessarin::group
