// dek_mirror_v1: a plain-text key file left by earlier installations. It is read as a key
// candidate and destroyed (overwritten with zeros, then deleted) once it is no longer needed;
// it is never written.
#pragma once

#include <filesystem>
#include <optional>

#include "common/result.h"
#include "common/secure_bytes.h"

namespace tessarin::store {

// The mirror's key, or nullopt when the file is absent, unreadable or not a key.
std::optional<Key32> read_dek_mirror(const std::filesystem::path& root);

// Overwrites the file's bytes with zeros, flushes them and deletes the file. An absent file is
// no failure; the error text is the operating system's.
Status destroy_dek_mirror(const std::filesystem::path& root);

}  // namespace tessarin::store
