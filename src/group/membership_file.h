// The accepted-members cache and its file membership.enc: {"accepted":{conversation id:[user
// ids]}}, sealed under the store's key. The caller holds the "local store mutex" (or owns a
// store that is not installed yet).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/crypto_error.h"
#include "store/local_store.h"

namespace tessarin::group {

using MembershipMap = std::map<std::string, std::vector<std::string>>;

std::string membership_file_text(const MembershipMap& membership);
crypto::CryptoResult<MembershipMap> parse_membership_file(std::string_view text);

// Seals the whole map into membership.enc (atomically replaced).
crypto::CryptoResult<void> save_membership(const store::LocalStore& store);
// Replaces the map with the content of membership.enc; an absent file gives an empty map. The
// map is left as it was on any failure ("decrypt failed" for a file that does not open).
crypto::CryptoResult<void> load_membership(store::LocalStore& store);

}  // namespace tessarin::group
