#include "app/startup/folder_claim.h"

#include <cstdlib>
#include <string>

#include "common/app_data_folder.h"
#include "common/log.h"

namespace tessarin::app {
namespace {

// The id the desktop gave this launch (X11 startup notification, or a Wayland activation
// token); the running program hands it to its window so that the desktop lets it come forward.
std::string launch_startup_id() {
  for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

}  // namespace

FolderClaim claim_app_data_folder_for_start(const platform::InstanceTimeouts& timeouts) {
  FolderClaim out;
  auto folder = app_data_folder();
  if (!folder.ok()) return out;  // nothing to share; the lifecycle markers report the error
  auto claim = platform::claim_app_data_folder(*folder, launch_startup_id(), timeouts);
  using Kind = platform::InstanceClaim::Kind;
  switch (claim.kind) {
    case Kind::kFirst:
      out.instance = std::move(claim.instance);
      break;
    case Kind::kUnchecked:
      log_line("single instance: " + claim.detail + "; starting without the check");
      break;
    case Kind::kPresented:
      log_line("Tessarin is already running with the app data folder " + folder->string() +
               "; its window was brought forward");
      out.exit_code = 0;
      break;
    case Kind::kUnreachable:
      log_line("Tessarin is already running with the app data folder " + folder->string() +
               ", but it could not be reached to bring its window forward: " + claim.detail +
               ". Not starting a second copy on the same data; close the running one first.");
      out.exit_code = 1;
      break;
  }
  return out;
}

}  // namespace tessarin::app
