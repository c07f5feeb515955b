// Answer records of the call commands, written through their `fields()` (common/json_write.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/secure_bytes.h"

namespace tessarin::calls {

// What the page may use: the native backend and its frame encryption. Constant: it probes
// neither devices nor the network.
struct CallMediaCapability {
  bool native_livekit = true;
  bool native_e2ee = true;
  bool mic = true;
  std::string backend = "livekit-ffi";
  static constexpr std::string_view kTypeName = "CallMediaCapability";
  template <typename F>
  static void fields(F&& field, CallMediaCapability& r) {
    field("nativeLivekit", r.native_livekit);
    field("nativeE2ee", r.native_e2ee);
    field("mic", r.mic);
    field("backend", r.backend);
  }
};

// A fresh room key, already installed for its call.
struct GeneratedCallKey {
  SecureString room_key_b64;
  static constexpr std::string_view kTypeName = "GeneratedCallKey";
  template <typename F>
  static void fields(F&& field, GeneratedCallKey& r) {
    field("roomKeyB64", r.room_key_b64);
  }
};

struct NativeCallParticipantState {
  std::string identity;
  std::string name;
  bool is_local = false;
  bool is_speaking = false;
  bool is_muted = false;
  static constexpr std::string_view kTypeName = "NativeCallParticipantState";
  template <typename F>
  static void fields(F&& field, NativeCallParticipantState& r) {
    field("identity", r.identity);
    field("name", r.name);
    field("isLocal", r.is_local);
    field("isSpeaking", r.is_speaking);
    field("isMuted", r.is_muted);
  }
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
  static constexpr std::string_view kTypeName = "NativeCallSessionState";
  template <typename F>
  static void fields(F&& field, NativeCallSessionState& r) {
    field("handle", r.handle);
    field("callId", r.call_id);
    field("muted", r.muted);
    field("e2eeEnabled", r.e2ee_enabled);
    field("connectionState", r.connection_state);
    field("participants", r.participants);
  }
};

}  // namespace tessarin::calls
