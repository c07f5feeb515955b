// The identifiers of a pairwise session: the persist key (peer user id, "__", device id or
// "default"; kept as it is) and the handle ("sess_" + the persist key with every character
// other than an ASCII letter, digit or "-" turned into "_").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessarin::crypto {

std::string make_persist_key(std::string_view peer_user_id,
                             const std::optional<std::string>& peer_device_id);
std::string session_handle_for(std::string_view persist_key);
// One "_" per character (not per byte) outside A-Z, a-z, 0-9 and "-".
std::string replace_unsafe_characters(std::string_view text);

}  // namespace tessarin::crypto
