#include "group/membership.h"

#include <algorithm>

#include "group/membership_file.h"

namespace tessarin::group {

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
  std::vector<std::string>& list = store.membership[conversation_id];
  if (std::find(list.begin(), list.end(), user_id) != list.end()) return false;
  list.push_back(user_id);
  sort_unique(list);
  TRY_VOID(save_membership(store));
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

crypto::CryptoResult<void> replace_group_members(store::LocalStore& store,
                                                 const std::string& conversation_id,
                                                 const std::vector<std::string>& user_ids) {
  std::vector<std::string> list;
  for (const auto& id : user_ids) {
    if (!id.empty()) list.push_back(id);
  }
  sort_unique(list);
  store.membership.insert_or_assign(conversation_id, std::move(list));
  return save_membership(store);
}

crypto::CryptoResult<bool> unaccept_group_member(store::LocalStore& store,
                                                 const std::string& conversation_id,
                                                 const std::string& user_id) {
  auto it = store.membership.find(conversation_id);
  if (it == store.membership.end()) return false;
  std::vector<std::string>& list = it->second;
  const std::size_t before = list.size();
  list.erase(std::remove(list.begin(), list.end(), user_id), list.end());
  const bool removed = list.size() < before;
  if (list.empty()) store.membership.erase(it);
  if (removed) TRY_VOID(save_membership(store));
  return removed;
}

crypto::CryptoResult<bool> forget_group_members(store::LocalStore& store,
                                                const std::string& conversation_id) {
  if (store.membership.erase(conversation_id) == 0) return false;
  TRY_VOID(save_membership(store));
  return true;
}

}  // namespace tessarin::group
