#include "calls/call_error.h"

namespace tessarin::calls {

std::string command_text(const CallError& error) {
  switch (error.kind) {
    case CallErrorKind::kKeyStore:
      return "call key store: " + error.text;
    case CallErrorKind::kKeyTimeout:
      return "call key timeout for " + error.text;
    case CallErrorKind::kKeyMissing:
      return "call key missing for " + error.text;
    case CallErrorKind::kInvalidRoomKey:
      return "invalid room key: " + error.text;
    case CallErrorKind::kNativeLivekit:
      return "native livekit: " + error.text;
    case CallErrorKind::kInternal:
      break;
  }
  return "internal: " + error.text;
}

}  // namespace tessarin::calls
