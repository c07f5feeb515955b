/*
 * Looks up and edits the accepted-member lists in the open store's map. Each change copies the
 * whole map first, edits it in place and then saves it through save_or_restore, so a failed save
 * leaves memory as it was before the call. Calls that find nothing to change return false without
 * writing the file.
 */
#include "group/membership.h"

#include <algorithm>
#include <utility>

#include "group/membership_file.h"

namespace tessarin::group {

namespace {

// Saves the changed map; when the save fails, the map is put back as it was before the change.
crypto::CryptoResult<void> save_or_restore(store::LocalStore& store, MembershipMap before) {
  auto saved = save_membership(store);
  if (!saved.ok()) store.membership = std::move(before);
  return saved;
}

}  // namespace

// std::unique drops only neighbouring repeats, so the sort has to come first: b, a, b becomes a,
// b, b and then a, b.
void sort_unique(std::vector<std::string>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

crypto::CryptoResult<bool> accept_group_member(store::LocalStore& store,
                                               const std::string& conversation_id,
                                               const std::string& user_id) {
  if (conversation_id.empty() || user_id.empty()) {
    return fail(crypto::CryptoError::local_store("conversation_id and user_id required"));
  }
  // A listed member is answered before the map is copied, which spares both the copy and a write.
  auto existing = store.membership.find(conversation_id);
  if (existing != store.membership.end() &&
      std::find(existing->second.begin(), existing->second.end(), user_id) !=
          existing->second.end()) {
    return false;
  }
  // The copy must be taken before the indexing below, which creates an entry for a new
  // conversation. Restoring it then removes that entry as well.
  MembershipMap before = store.membership;
  std::vector<std::string>& list = store.membership[conversation_id];
  list.push_back(user_id);
  sort_unique(list);
  TESSARIN_TRY_VOID(save_or_restore(store, std::move(before)));
  return true;
}

std::vector<std::string> accepted_members(const store::LocalStore& store,
                                          const std::string& conversation_id) {
  auto it = store.membership.find(conversation_id);
  return it == store.membership.end() ? std::vector<std::string>{} : it->second;
}

bool is_accepted_member(const store::LocalStore& store, const std::string& conversation_id,
                        const std::string& user_id) {
  auto it = store.membership.find(conversation_id);
  if (it == store.membership.end()) return false;
  return std::find(it->second.begin(), it->second.end(), user_id) != it->second.end();
}

// The ids b, "", a, b are stored as a, b. When no id remains, the conversation keeps an entry with
// an empty list, whereas unaccept_group_member drops an emptied one.
crypto::CryptoResult<void> replace_group_members(store::LocalStore& store,
                                                 const std::string& conversation_id,
                                                 const std::vector<std::string>& user_ids) {
  std::vector<std::string> list;
  for (const auto& id : user_ids) {
    if (!id.empty()) list.push_back(id);
  }
  sort_unique(list);
  MembershipMap before = store.membership;
  store.membership.insert_or_assign(conversation_id, std::move(list));
  return save_or_restore(store, std::move(before));
}

crypto::CryptoResult<bool> unaccept_group_member(store::LocalStore& store,
                                                 const std::string& conversation_id,
                                                 const std::string& user_id) {
  // Copied up front because the erase below works on the stored list itself.
  MembershipMap saved = store.membership;
  auto it = store.membership.find(conversation_id);
  if (it == store.membership.end()) return false;
  std::vector<std::string>& list = it->second;
  const std::size_t before = list.size();
  list.erase(std::remove(list.begin(), list.end(), user_id), list.end());
  // Must be computed before the entry is erased, since `list` refers into that entry and dangles
  // afterwards.
  const bool removed = list.size() < before;
  if (list.empty()) store.membership.erase(it);
  if (removed) TESSARIN_TRY_VOID(save_or_restore(store, std::move(saved)));
  return removed;
}

crypto::CryptoResult<bool> forget_group_members(store::LocalStore& store,
                                                const std::string& conversation_id) {
  MembershipMap before = store.membership;
  // The erase returns how many entries went, so 0 means that the conversation had none and nothing
  // needs saving.
  if (store.membership.erase(conversation_id) == 0) return false;
  TESSARIN_TRY_VOID(save_or_restore(store, std::move(before)));
  return true;
}

}  // namespace tessarin::group
