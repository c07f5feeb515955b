// call_media_capability: the page's choice between the native call backend and its own.
#include "calls/answers.h"
#include "calls/commands.h"
#include "common/json_write.h"

namespace tessarin::calls {

CommandAnswer call_media_capability(CallState& /*state*/, const CommandArgs& /*args*/) {
  return json::write_value(CallMediaCapability{});
}

}  // namespace tessarin::calls
