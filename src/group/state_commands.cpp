// crypto_group_init, crypto_group_get_state, crypto_group_reset_epoch, crypto_group_wipe_local
// and crypto_group_list_local_ids.
#include <algorithm>
#include <filesystem>

#include "common/log.h"
#include "crypto/utf8_text.h"
#include "group/command_support.h"
#include "group/commands.h"
#include "group/group_state_file.h"
#include "group/membership.h"
#include "group/requests.h"
#include "store/store_layout.h"

namespace tessarin::group {
namespace fs = std::filesystem;
namespace {

using crypto::CryptoError;
using crypto::CryptoResult;

// The first 8 bytes of an id, moved back to a character start so no character is split.
std::string short_id(const std::string& id) {
  // Ids of up to 8 bytes are returned whole, which also guarantees that the byte at index 8 exists
  // for the test below.
  if (id.size() <= 8) return id;
  std::size_t cut = 8;
  while (cut > 0 && (static_cast<unsigned char>(id[cut]) & 0xC0) == 0x80) --cut;
  // If a two-byte character fills bytes 7 and 8, byte 8 is a continuation byte, so the cut moves
  // back to 7 and the character is left out.
  return id.substr(0, cut);
}

// Can be called again for a group that exists. It creates the state if there is none, mints an own
// chain if that is missing, and otherwise only adds members. The last argument of
// build_group_state_dto is true on the two paths that mint a chain.
CryptoResult<json::Ordered> init_group(GroupCryptoState& state,
                                       platform::CredentialStore& credentials,
                                       const GroupInitRequest& request) {
  if (request.conversation_id.empty() || request.local_user_id.empty()) {
    return fail(CryptoError::local_store("conversation_id and local_user_id required"));
  }
  // Epochs start at 1: an absent value and 0 both become 1, and 7 stays 7.
  const std::uint64_t epoch = std::max<std::uint64_t>(request.initial_epoch.value_or(1), 1);
  std::vector<std::string> members = request.initial_member_ids;
  if (std::find(members.begin(), members.end(), request.local_user_id) == members.end()) {
    members.push_back(request.local_user_id);
  }

  StoreHold hold(state);
  store::LocalStore* store = hold.store();
  if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
  TRY_ASSIGN(std::optional<GroupState> loaded, load_group_state(*store, request.conversation_id));

  if (!loaded.has_value()) {
    // Members are written before the state. If the save below fails, there is still no group
    // state, so a repeated call takes this branch again and replaces the list.
    TRY_VOID(replace_group_members(*store, request.conversation_id, members));
    GroupState fresh;
    fresh.conversation_id = request.conversation_id;
    fresh.local_user_id = request.local_user_id;
    fresh.group_epoch = epoch;
    mint_own_sender_chain(fresh);
    TRY_VOID(save_group_state(*store, fresh, store::dek_keyring(state, credentials)));
    return build_group_state_dto(*store, fresh, true);
  }

  GroupState& group = *loaded;
  // For a known group the listed members are added and nobody is removed. Empty ids are skipped
  // here.
  for (const auto& member : members) {
    if (member.empty()) continue;
    TRY_VOID(accept_group_member(*store, request.conversation_id, member));
  }
  // Only the own chain is renewed; the epoch and the chains of the other members stay. They cannot
  // open messages under the new chain until they receive it.
  if (!group.own.has_value()) {
    mint_own_sender_chain(group);
    TRY_VOID(save_group_state(*store, group, store::dek_keyring(state, credentials)));
    log_line("group",
             "conv=" + short_id(request.conversation_id) +
                 " own sender key RE-MINTED \xE2\x80\x94 SKDM required (not a silent restore)");
    return build_group_state_dto(*store, group, true);
  }
  // Nothing is saved on this path, because the loaded group was not changed.
  return build_group_state_dto(*store, group, false);
}

CryptoResult<json::Ordered> get_state(GroupCryptoState& state, const std::string& conversation_id) {
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  StoreHold hold(state);
  store::LocalStore* store = hold.store();
  if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
  TRY_ASSIGN(GroupState group, require_group_state(*store, conversation_id));
  return build_group_state_dto(*store, group, false);
}

CryptoResult<json::Ordered> reset_epoch(GroupCryptoState& state,
                                        platform::CredentialStore& credentials,
                                        const std::string& conversation_id) {
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  StoreHold hold(state);
  store::LocalStore* store = hold.store();
  if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
  TRY_ASSIGN(GroupState group, require_group_state(*store, conversation_id));
  // Changes the loaded copy, so the save must follow before the new state is reported. Afterwards
  // no remote chain is left, and messages from others answer sender_key_missing until their new
  // chains arrive.
  reset_group_epoch(group);
  TRY_VOID(save_group_state(*store, group, store::dek_keyring(state, credentials)));
  return build_group_state_dto(*store, group, true);
}

// Removes the group's state file and its membership record from this device. A file that is
// already gone is no error: deletedBlob is then false and membership is still cleared.
CryptoResult<json::Ordered> wipe_local(GroupCryptoState& state,
                                       const std::string& conversation_id) {
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  if (conversation_id.empty()) return fail(CryptoError::local_store("conversation_id required"));
  StoreHold hold(state);
  store::LocalStore* store = hold.store();
  if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
  TRY_ASSIGN(fs::path path, group_state_path(store->root, conversation_id));
  // Different ids can lead to the same file name, so the file's owner is checked before the
  // delete; otherwise wiping one conversation could destroy the state of another.
  if (file_holds_another_conversation(*store, conversation_id)) {
    return fail(CryptoError::local_store("conversation " + conversation_id +
                                         " collides with another id under the same file name"));
  }
  bool deleted_blob = false;
  std::error_code ec;
  // Looks at the entry itself and does not follow a symbolic link, which matches fs::remove: a
  // link is deleted, not its target.
  fs::file_status status = fs::symlink_status(path, ec);
  if (!ec && fs::exists(status)) {
    deleted_blob = fs::remove(path, ec);
    if (ec) return fail(crypto::CryptoError::from_io(ec));
  }
  // Comes after the file, so a failed delete returns with the membership still in place.
  TRY_ASSIGN(bool cleared, forget_group_members(*store, conversation_id));
  log_line("group " + conversation_id + " wiped locally (blob=" +
           (deleted_blob ? "true" : "false") + " membership=" + (cleared ? "true" : "false") + ")");
  json::Ordered out = json::Ordered::object();
  out["conversationId"] = conversation_id;
  out["deletedBlob"] = deleted_blob;
  out["clearedMembership"] = cleared;
  return out;
}

// Collects the file name stems from the groups folder without opening the files, so a listed group
// has not been shown to be readable.
CryptoResult<json::Ordered> list_local_ids(GroupCryptoState& state) {
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  StoreHold hold(state);
  store::LocalStore* store = hold.store();
  if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
  const fs::path folder = store->root / store::kGroupsDir;
  std::error_code ec;
  fs::file_status status = fs::status(folder, ec);
  // A folder that does not exist yet means no groups, and the answer is an empty array.
  if (ec || !fs::exists(status)) return json::Ordered::array();
  std::vector<std::string> stems;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(crypto::CryptoError::from_io(ec));
  // The error-code form of increment does not throw for a failed read. It turns the iterator into
  // the end value, so the loop stops and the check after it reports the error instead of a partial
  // list.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (name.extension() != store::kBlobExtension) continue;
    std::string stem = name.stem().string();
    // The stems become JSON strings, which have to be UTF-8, so a name that is not is passed over.
    if (stem.empty() || !crypto::is_valid_utf8(crypto::as_bytes(stem))) continue;
    stems.push_back(std::move(stem));
  }
  if (ec) return fail(crypto::CryptoError::from_io(ec));
  // Directory order is unspecified; sorting by bytes gives the same answer for the same files.
  std::sort(stems.begin(), stems.end());
  return json::Ordered(stems);
}

}  // namespace

CommandAnswer crypto_group_init(GroupCryptoState& state, platform::CredentialStore& credentials,
                                const CommandArgs& args) {
  TRY_ASSIGN(auto request, read_arg<GroupInitRequest>(args, "request"));
  // Tested here because init_group does not do it. An unready store is therefore reported before
  // empty ids are.
  if (!store::local_store_ready(state)) {
    return fail(CryptoError::local_store_not_initialized().command_text());
  }
  return to_answer(init_group(state, credentials, request));
}

CommandAnswer crypto_group_get_state(GroupCryptoState& state, const CommandArgs& args) {
  TRY_ASSIGN(auto conversation_id, read_arg<std::string>(args, "conversationId"));
  return to_answer(get_state(state, conversation_id));
}

CommandAnswer crypto_group_reset_epoch(GroupCryptoState& state,
                                       platform::CredentialStore& credentials,
                                       const CommandArgs& args) {
  TRY_ASSIGN(auto conversation_id, read_arg<std::string>(args, "conversationId"));
  return to_answer(reset_epoch(state, credentials, conversation_id));
}

CommandAnswer crypto_group_wipe_local(GroupCryptoState& state, const CommandArgs& args) {
  TRY_ASSIGN(auto conversation_id, read_arg<std::string>(args, "conversationId"));
  return to_answer(wipe_local(state, conversation_id));
}

CommandAnswer crypto_group_list_local_ids(GroupCryptoState& state, const CommandArgs& /*args*/) {
  return to_answer(list_local_ids(state));
}

}  // namespace tessarin::group
