// Answer records of the call commands, written through their `fields()` (common/json_write.h).
#pragma once

#include <string>
#include <vector>

#include "common/record_fields.h"
#include "common/secure_bytes.h"

namespace tessarin::calls {

// What the page may use: the native backend and its frame encryption. Constant: it probes
// neither devices nor the network.
struct CallMediaCapability {
  bool native_livekit = true;
  bool native_e2ee = true;
  bool mic = true;
  std::string backend = "livekit-ffi";
  TESSARIN_RECORD_FIELDS(CallMediaCapability, (native_livekit, "nativeLivekit"),
                         (native_e2ee, "nativeE2ee"), (mic, "mic"), (backend, "backend"));
};

// A fresh room key, already installed for its call.
struct GeneratedCallKey {
  SecureString room_key_b64;
  TESSARIN_RECORD_FIELDS(GeneratedCallKey, (room_key_b64, "roomKeyB64"));
};

struct NativeCallParticipantState {
  std::string identity;
  std::string name;
  bool is_local = false;
  bool is_speaking = false;
  bool is_muted = false;
  TESSARIN_RECORD_FIELDS(NativeCallParticipantState, (identity, "identity"), (name, "name"),
                         (is_local, "isLocal"), (is_speaking, "isSpeaking"), (is_muted, "isMuted"));
};

// The session's state, read from the live room: the answer of a start and of a state query,
// and the payload of "call://state".
struct NativeCallSessionState {
  std::string handle;
  std::string call_id;
  bool muted = false;
  bool e2ee_enabled = false;
  std::string connection_state;
  std::vector<NativeCallParticipantState> participants;  // the local participant first
  TESSARIN_RECORD_FIELDS(NativeCallSessionState, (handle, "handle"), (call_id, "callId"),
                         (muted, "muted"), (e2ee_enabled, "e2eeEnabled"),
                         (connection_state, "connectionState"), (participants, "participants"));
};

}  // namespace tessarin::calls
