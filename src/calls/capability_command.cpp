// call_media_capability: the page's choice between the native call backend and its own.
#include "calls/commands.h"

namespace tessarin::calls {

namespace {
constexpr std::string_view kBackendLabel = "livekit-ffi";
}  // namespace

// Constant: it probes neither devices nor the network.
CommandAnswer call_media_capability(CallState& /*state*/, const CommandArgs& /*args*/) {
  json::Ordered capability = json::Ordered::object();
  capability["nativeLivekit"] = true;
  capability["nativeE2ee"] = true;
  capability["mic"] = true;
  capability["backend"] = std::string(kBackendLabel);
  return capability;
}

}  // namespace tessarin::calls
