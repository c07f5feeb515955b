// Temporary files that atomic writes leave behind when the process stops between creating the
// temporary file and renaming it over its target.
//
// A leftover can only be in a folder whose entries changed after it was made, and a folder's
// modification time moves whenever an entry is created, renamed or removed in it. Each sweep
// first touches the marker file `kSweepMarkerFile` under the root, then scans only the folders
// changed at or after the previous sweep's touch (both times come from the file system's own
// clock). Every folder is scanned when there is no marker yet, or when the clock reads earlier
// than the previous touch. A leftover that escapes a sweep (a folder's time set back by hand or
// by a restore from a backup) is still harmless: readers pass over its name, and the next change
// of its folder has it removed.
#pragma once

#include <filesystem>

namespace tessarin::store {

// The marker's name under the root; its modification time is the start of the last sweep. Older
// programs ignore it, and it is removed by nothing.
inline constexpr const char* kSweepMarkerFile = "interrupted_writes_swept";

// Removes the leftover temporary files in the root, its store folders and the conversation
// folders under messages that may hold one. Failures are ignored: a leftover file harms nothing
// but space.
void remove_interrupted_writes(const std::filesystem::path& root);

}  // namespace tessarin::store
