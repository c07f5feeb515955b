// The error of every native call command. The front end sees its full message.
#pragma once

#include <string>

#include "common/result.h"

namespace tessarin::calls {

enum class CallErrorKind {
  kKeyStore,
  kKeyTimeout,
  kKeyMissing,
  kInvalidRoomKey,
  kNativeLivekit,
  kInternal
};

struct CallError {
  CallErrorKind kind = CallErrorKind::kInternal;
  std::string text;

  static CallError key_store(std::string text) {
    return {CallErrorKind::kKeyStore, std::move(text)};
  }
  static CallError key_timeout(std::string call_id) {
    return {CallErrorKind::kKeyTimeout, std::move(call_id)};
  }
  static CallError key_missing(std::string call_id) {
    return {CallErrorKind::kKeyMissing, std::move(call_id)};
  }
  static CallError invalid_room_key(std::string text) {
    return {CallErrorKind::kInvalidRoomKey, std::move(text)};
  }
  static CallError native_livekit(std::string text) {
    return {CallErrorKind::kNativeLivekit, std::move(text)};
  }
  static CallError internal(std::string text) {
    return {CallErrorKind::kInternal, std::move(text)};
  }
};

// "call key store: ", "call key timeout for ", "call key missing for ", "invalid room key: ",
// "native livekit: " or "internal: ", followed by the error's text.
std::string command_text(const CallError& error);

template <typename T>
using CallResult = Result<T, CallError>;

}  // namespace tessarin::calls
