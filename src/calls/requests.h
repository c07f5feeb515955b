// Request records of the call-key and call-session commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::calls {

struct CallKeyInstallRequest {
  std::string call_id;
  std::string room_key_b64;
  static constexpr std::string_view kTypeName = "CallKeyInstallRequest";
  template <typename F>
  static void fields(F&& field, CallKeyInstallRequest& r) {
    field("callId", r.call_id);
    field("roomKeyB64", r.room_key_b64);
  }
};

struct CallKeyGenerateRequest {
  std::string call_id;
  static constexpr std::string_view kTypeName = "CallKeyGenerateRequest";
  template <typename F>
  static void fields(F&& field, CallKeyGenerateRequest& r) {
    field("callId", r.call_id);
  }
};

struct CallKeyWaitRequest {
  std::string call_id;
  std::optional<std::uint64_t> timeout_ms;  // absent or null: 30000
  static constexpr std::string_view kTypeName = "CallKeyWaitRequest";
  template <typename F>
  static void fields(F&& field, CallKeyWaitRequest& r) {
    field("callId", r.call_id);
    field("timeoutMs", r.timeout_ms);
  }
};

struct CallKeyClearRequest {
  std::optional<std::string> call_id;  // absent or null: every call
  static constexpr std::string_view kTypeName = "CallKeyClearRequest";
  template <typename F>
  static void fields(F&& field, CallKeyClearRequest& r) {
    field("callId", r.call_id);
  }
};

struct CallSessionStartRequest {
  std::string call_id;
  std::string livekit_url;
  std::string routing_token;
  bool e2ee_required = false;
  bool use_e2ee = false;
  static constexpr std::string_view kTypeName = "CallSessionStartRequest";
  template <typename F>
  static void fields(F&& field, CallSessionStartRequest& r) {
    field("callId", r.call_id);
    field("livekitUrl", r.livekit_url);
    field("routingToken", r.routing_token);
    field("e2eeRequired", r.e2ee_required);
    field("useE2ee", r.use_e2ee);
  }
};

struct CallSessionMuteRequest {
  bool muted = false;
  static constexpr std::string_view kTypeName = "CallSessionMuteRequest";
  template <typename F>
  static void fields(F&& field, CallSessionMuteRequest& r) {
    field("muted", r.muted);
  }
};

struct CallSessionGetStateRequest {
  std::string handle;
  static constexpr std::string_view kTypeName = "CallSessionGetStateRequest";
  template <typename F>
  static void fields(F&& field, CallSessionGetStateRequest& r) {
    field("handle", r.handle);
  }
};

}  // namespace tessarin::calls
