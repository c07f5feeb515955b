// Temporary files that atomic writes leave behind when the process stops between creating the
// temporary file and renaming it over its target.
#pragma once

#include <filesystem>

namespace tessarin::store {

// Removes every leftover temporary file in the root, its store folders and the conversation
// folders under messages. Failures are ignored: a leftover file harms nothing but space.
void remove_interrupted_writes(const std::filesystem::path& root);

}  // namespace tessarin::store
