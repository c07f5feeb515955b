// GroupEngine's state calls: creating or resuming a group state, reading it, resetting its
// epoch, wiping it locally and listing the stored ones.
#include <algorithm>
#include <filesystem>

#include "common/log.h"
#include "crypto/utf8_text.h"
#include "group/group_engine.h"
#include "group/group_state_answer.h"
#include "group/group_state_file.h"
#include "group/membership.h"
#include "store/store_hold.h"
#include "store/store_layout.h"
#include "store/store_writes.h"

namespace tessarin::group {
namespace fs = std::filesystem;
namespace {

using crypto::CryptoError;
using crypto::CryptoResult;

// The first 8 bytes of an id, moved back to a character start so no character is split.
std::string short_id(const std::string& id) {
  // From here on the id has at least 9 bytes, so reading id[8] below stays inside it.
  if (id.size() <= 8) return id;
  // Bytes of the form 10xxxxxx continue a character. With seven ASCII bytes and then a two-byte
  // character, byte 8 is such a byte, so the cut moves to 7 and the whole character is dropped.
  std::size_t cut = 8;
  while (cut > 0 && (static_cast<unsigned char>(id[cut]) & 0xC0) == 0x80) --cut;
  return id.substr(0, cut);
}

}  // namespace

// Either creates the state or resumes the stored one, so it can be called again for the same
// conversation. The last argument of group_state_answer is true when a chain was minted here and
// false when the state is resumed with its own chain.
CryptoResult<GroupStateDto> GroupEngine::init(const GroupInitRequest& request) {
  TESSARIN_TRY_VOID(store::require_store_ready(state_));
  if (request.conversation_id.empty() || request.local_user_id.empty()) {
    return fail(CryptoError::local_store("conversation_id and local_user_id required"));
  }
  // Epochs start at 1: a missing value or 0 gives 1, and 7 stays 7.
  const std::uint64_t epoch = std::max<std::uint64_t>(request.initial_epoch.value_or(1), 1);
  std::vector<std::string> members = request.initial_member_ids;
  // The local user always counts as a member, and is added only if the caller did not list it.
  if (std::find(members.begin(), members.end(), request.local_user_id) == members.end()) {
    members.push_back(request.local_user_id);
  }

  return store::with_store(state_, [&](store::LocalStore& store) -> CryptoResult<GroupStateDto> {
    TESSARIN_TRY_ASSIGN(std::optional<GroupState> loaded,
                        load_group_state(store, request.conversation_id));
    if (!loaded.has_value()) {
      // With no stored state the list is replaced rather than added to, so members left from
      // earlier do not join the new group.
      TESSARIN_TRY_VOID(replace_group_members(store, request.conversation_id, members));
      GroupState fresh;
      fresh.conversation_id = request.conversation_id;
      fresh.local_user_id = request.local_user_id;
      fresh.group_epoch = epoch;
      mint_own_sender_chain(fresh);
      TESSARIN_TRY_VOID(save_group_state(store, fresh, store::dek_keyring(state_, credentials_)));
      return group_state_answer(store, fresh, true);
    }

    GroupState& group = *loaded;
    // On resuming, members are only added, never removed. Whether each was new is ignored, so the
    // epoch is not reset, and the requested initial epoch is not used either.
    for (const auto& member : members) {
      if (member.empty()) continue;
      TESSARIN_TRY_VOID(accept_group_member(store, request.conversation_id, member));
    }
    // A state can be stored without an own chain, and encrypt fails until there is one. The new
    // chain is unknown to the other members, so it has to be distributed to them again.
    if (!group.own.has_value()) {
      mint_own_sender_chain(group);
      TESSARIN_TRY_VOID(save_group_state(store, group, store::dek_keyring(state_, credentials_)));
      log_line("group", "conv=" + short_id(request.conversation_id) +
                            " own sender key RE-MINTED \xE2\x80\x94 SKDM required (not a "
                            "silent restore)");
      return group_state_answer(store, group, true);
    }
    return group_state_answer(store, group, false);
  });
}

CryptoResult<GroupStateDto> GroupEngine::get_state(const std::string& conversation_id) {
  return store::with_open_store(
      state_, [&](store::LocalStore& store) -> CryptoResult<GroupStateDto> {
        TESSARIN_TRY_ASSIGN(GroupState group, require_group_state(store, conversation_id));
        // Reading mints and saves nothing, hence false.
        return group_state_answer(store, group, false);
      });
}

CryptoResult<GroupStateDto> GroupEngine::reset_epoch(const std::string& conversation_id) {
  return store::with_open_store(
      state_, [&](store::LocalStore& store) -> CryptoResult<GroupStateDto> {
        TESSARIN_TRY_ASSIGN(GroupState group, require_group_state(store, conversation_id));
        reset_group_epoch(group);
        // Saved before answering, so the epoch the caller receives is already the stored one.
        TESSARIN_TRY_VOID(save_group_state(store, group, store::dek_keyring(state_, credentials_)));
        return group_state_answer(store, group, true);
      });
}

CryptoResult<GroupWiped> GroupEngine::wipe_local(const std::string& conversation_id) {
  TESSARIN_TRY_VOID(store::require_store_ready(state_));
  if (conversation_id.empty()) return fail(CryptoError::local_store("conversation_id required"));
  return store::with_store(state_, [&](store::LocalStore& store) -> CryptoResult<GroupWiped> {
    TESSARIN_TRY_ASSIGN(fs::path path, group_state_path(store.root, conversation_id));
    // Different ids can lead to the same file name. Without this test, wiping one conversation
    // would delete the state of another.
    if (file_holds_another_conversation(store, conversation_id)) {
      return fail(CryptoError::local_store("conversation " + conversation_id +
                                           " collides with another id under the same file name"));
    }
    // Must be asked before the next line forgets the waiting file. A state that was still waiting
    // and never reached the disk thus counts as deleted.
    bool deleted_blob = store::store_file_waiting(store, path);
    store::forget_waiting_file(store, path);
    std::error_code ec;
    // symlink_status does not follow links, so a link at this path is itself what gets removed,
    // even if its target is gone.
    fs::file_status status = fs::symlink_status(path, ec);
    if (!ec && fs::exists(status)) {
      deleted_blob = fs::remove(path, ec);
      if (ec) return fail(CryptoError::from_io(ec));
    }
    // Membership goes last, so a file that cannot be deleted ends the call with the member list
    // still in place. Wiping a conversation that has nothing stored succeeds with both flags
    // false.
    TESSARIN_TRY_ASSIGN(bool cleared, forget_group_members(store, conversation_id));
    log_line("group " + conversation_id +
             " wiped locally (blob=" + (deleted_blob ? "true" : "false") +
             " membership=" + (cleared ? "true" : "false") + ")");
    return GroupWiped{conversation_id, deleted_blob, cleared};
  });
}

CryptoResult<std::vector<std::string>> GroupEngine::list_local_ids() {
  return store::with_open_store(
      state_, [&](store::LocalStore& store) -> CryptoResult<std::vector<std::string>> {
        const fs::path folder = store.root / store::kGroupsDir;
        std::error_code ec;
        fs::file_status status = fs::status(folder, ec);
        // A folder that does not exist yet means no groups, not an error.
        if (ec || !fs::exists(status)) return std::vector<std::string>{};
        std::vector<std::string> stems;
        fs::directory_iterator it(folder, ec);
        if (ec) return fail(CryptoError::from_io(ec));
        // When increment fails it sets ec and turns the iterator into the end iterator. The loop
        // then stops as if finished, and only the check after it tells a failure from a complete
        // listing.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
          const fs::path name = it->path().filename();
          if (name.extension() != store::kBlobExtension) continue;
          std::string stem = name.stem().string();
          // Names that are not valid UTF-8 are skipped, so the returned strings are all valid
          // text.
          if (stem.empty() || !crypto::is_valid_utf8(crypto::as_bytes(stem))) continue;
          stems.push_back(std::move(stem));
        }
        if (ec) return fail(CryptoError::from_io(ec));
        // Directory order is unspecified, so the names are sorted to make the answer repeatable.
        std::sort(stems.begin(), stems.end());
        return stems;
      });
}

}  // namespace tessarin::group
