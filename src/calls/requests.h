// Request records of the call-key and call-session commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/record_fields.h"

namespace tessarin::calls {

// The key text sits in a plain string, so the command that reads this record has to wipe it
// itself.
struct CallKeyInstallRequest {
  std::string call_id;
  std::string room_key_b64;
  // The quoted names are what the page sends; changing one breaks the bridge, while the C++ member
  // can be renamed freely.
  TESSARIN_RECORD_FIELDS(CallKeyInstallRequest, (call_id, "callId"), (room_key_b64, "roomKeyB64"));
};

struct CallKeyGenerateRequest {
  std::string call_id;
  TESSARIN_RECORD_FIELDS(CallKeyGenerateRequest, (call_id, "callId"));
};

struct CallKeyWaitRequest {
  std::string call_id;
  std::optional<std::uint64_t> timeout_ms;  // absent or null: 30000
  TESSARIN_RECORD_FIELDS(CallKeyWaitRequest, (call_id, "callId"), (timeout_ms, "timeoutMs"));
};

// The optional keeps "no call named" apart from an empty id, which does not mean every call.
struct CallKeyClearRequest {
  std::optional<std::string> call_id;  // absent or null: every call
  TESSARIN_RECORD_FIELDS(CallKeyClearRequest, (call_id, "callId"));
};

// One of the two encryption flags is enough to require an installed key; with both false the room
// is joined without frame encryption.
struct CallSessionStartRequest {
  std::string call_id;
  std::string livekit_url;
  std::string routing_token;
  bool e2ee_required = false;
  bool use_e2ee = false;
  TESSARIN_RECORD_FIELDS(CallSessionStartRequest, (call_id, "callId"), (livekit_url, "livekitUrl"),
                         (routing_token, "routingToken"), (e2ee_required, "e2eeRequired"),
                         (use_e2ee, "useE2ee"));
};

struct CallSessionMuteRequest {
  bool muted = false;
  TESSARIN_RECORD_FIELDS(CallSessionMuteRequest, (muted, "muted"));
};

// Has to equal the active session's handle exactly, or the state is refused.
struct CallSessionGetStateRequest {
  std::string handle;
  TESSARIN_RECORD_FIELDS(CallSessionGetStateRequest, (handle, "handle"));
};

}  // namespace tessarin::calls
