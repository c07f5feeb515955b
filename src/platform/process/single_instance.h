// One running program per application data folder, since two processes advancing the same
// ratchets in one store lose messages. The first start locks the file `instance_lock_v1` in the
// folder for as long as it runs (the system drops the lock when the process ends, however it
// ends) and owns a session-bus name derived from the folder's path, on which it serves a request
// to bring its window forward. A later start of the same folder finds the lock taken, asks the
// holder over the bus to show its window, and ends. Separate folders never meet.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tessarin::platform {

inline constexpr const char* kInstanceLockFile = "instance_lock_v1";
inline constexpr const char* kInstanceInterface = "app.tessarin.desktop.Instance";
inline constexpr const char* kInstancePath = "/app/tessarin/desktop/Instance";

// The bus name of the program that holds `folder`: "app.tessarin.desktop.instance_" followed by
// the first 32 hexadecimal digits of the SHA-256 of the folder's canonical path.
std::string instance_bus_name(const std::filesystem::path& folder);

// Held by the first start for the rest of the process; releasing it frees the folder.
class FolderInstance {
 public:
  virtual ~FolderInstance() = default;
  // Requests of later starts run `present` on the main loop (the default main context) with the
  // launcher's startup id, empty when it gave none. Until this is set they are answered "not
  // ready", and the later start asks again.
  virtual void serve_present(std::function<void(const std::string& startup_id)> present) = 0;
};

struct InstanceTimeouts {
  // For the running program to answer (it may be busy on its main thread).
  std::chrono::milliseconds answer{10000};
  // For the holder of the lock to own its bus name (it may be starting, or run on another bus).
  std::chrono::milliseconds unnamed{2000};
};

struct InstanceClaim {
  enum class Kind {
    kFirst,        // this process holds the folder: `instance`
    kUnchecked,    // the lock file could not be used (`detail`); nothing is held
    kPresented,    // another process holds the folder and brought its window forward
    kUnreachable,  // another process holds the folder and did not answer (`detail`)
  };
  Kind kind = Kind::kUnchecked;
  std::unique_ptr<FolderInstance> instance;
  std::string detail;
};

// Creates `folder` when missing. `startup_id` is handed to the running program in the second
// case. Blocks for at most about `timeouts.answer`; runs no main loop.
InstanceClaim claim_app_data_folder(const std::filesystem::path& folder,
                                    const std::string& startup_id,
                                    const InstanceTimeouts& timeouts = {});

}  // namespace tessarin::platform
