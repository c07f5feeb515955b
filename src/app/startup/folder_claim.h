// The first step of a start: claim the application data folder, so that one program at a time
// works on its store, markers and page storage.
#pragma once

#include <memory>
#include <optional>

#include "platform/process/single_instance.h"

namespace tessarin::app {

struct FolderClaim {
  // Held for the life of the process when this start goes on; none when the folder does not
  // resolve or its lock file cannot be used (a line on standard error says which).
  std::unique_ptr<platform::FolderInstance> instance;
  // Set when this start must end at once: 0 after the running program brought its window
  // forward, 1 when it could not be reached (a line on standard error says why).
  std::optional<int> exit_code;
};

FolderClaim claim_app_data_folder_for_start(const platform::InstanceTimeouts& timeouts = {});

}  // namespace tessarin::app
