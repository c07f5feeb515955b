// Checks of the compiled-in values that the manifest builder parses.
#pragma once

#include <string_view>

#include "common/result.h"

namespace tessarin::manifest {

// "MAJOR.MINOR.PATCH" with an optional "-prerelease" and "+build" part.
Status check_semantic_version(std::string_view version);
// "http://HOST:PORT" or "http://HOST:PORT/...": the local development server.
Status check_dev_url(std::string_view url);
// An https URL whose path ends in "/updates/latest.json".
Status check_update_endpoint(std::string_view url);
// Empty (updates disabled), or the base64 of a two-line minisign public key file: an
// "untrusted comment: " line and the key line, each ended by a line feed; the key line is the
// 56-character base64 of 42 bytes ("Ed", an 8-byte key id, a 32-byte Ed25519 key). minisign
// writes the key id in the comment in hex without leading zeros, so the setting is 152
// characters long for most keys and down to 132 for an id that begins with zero nibbles.
Status check_update_pubkey(std::string_view pubkey);

}  // namespace tessarin::manifest
