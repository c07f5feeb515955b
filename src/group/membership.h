// The accepted members of each group conversation, held in the open store's map and written
// as a whole to membership.enc after every change. Lists written here are sorted byte-wise and
// free of duplicates; a list read from the file keeps the file's order until its next addition.
// The caller holds the "local store mutex".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crypto/crypto_error.h"
#include "store/local_store.h"

namespace tessarin::group {

// true when newly accepted; "conversation_id and user_id required" for an empty id. A failed
// save leaves the new member in memory.
crypto::CryptoResult<bool> accept_group_member(store::LocalStore& store,
                                               const std::string& conversation_id,
                                               const std::string& user_id);
// A copy of the conversation's list (empty when it has none).
std::vector<std::string> accepted_members(const store::LocalStore& store,
                                          const std::string& conversation_id);
bool is_accepted_member(const store::LocalStore& store, const std::string& conversation_id,
                        const std::string& user_id);
// Sets the list to the non-empty ids, sorted and de-duplicated, then saves.
crypto::CryptoResult<void> replace_group_members(store::LocalStore& store,
                                                 const std::string& conversation_id,
                                                 const std::vector<std::string>& user_ids);
// true when the id was listed (every occurrence goes); an emptied list drops its entry.
crypto::CryptoResult<bool> unaccept_group_member(store::LocalStore& store,
                                                 const std::string& conversation_id,
                                                 const std::string& user_id);
// true when the conversation had an entry.
crypto::CryptoResult<bool> forget_group_members(store::LocalStore& store,
                                                const std::string& conversation_id);

// Sorts byte-wise and removes adjacent duplicates.
void sort_unique(std::vector<std::string>& ids);

}  // namespace tessarin::group
