// The error of every native call command. The front end sees its full message.
#pragma once

#include <array>
#include <string>

#include "common/error_text_form.h"
#include "common/result.h"

namespace tessarin::calls {

// The values are positions in `kCallErrorForms`, so a new kind needs its form at the same place.
// `kInternal` must stay last: the check in call_error.cpp takes the count from it (5 + 1 = 6
// forms), and the last form is the fallback.
enum class CallErrorKind {
  kKeyStore,
  kKeyTimeout,
  kKeyMissing,
  kInvalidRoomKey,
  kNativeLivekit,
  kInternal
};

// What `text` holds depends on the kind: the call id for a timeout or a missing key, a detail for
// the others. The factories below keep the two matched.
struct CallError {
  CallErrorKind kind = CallErrorKind::kInternal;
  std::string text;

  static CallError key_store(std::string text) {
    return {CallErrorKind::kKeyStore, std::move(text)};
  }
  // Takes the bare call id, since the form supplies the words: "c1" reads "call key timeout for
  // c1".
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

// How each kind reads, in the order of `CallErrorKind`: its message, the error's text in it.
inline constexpr std::array<ErrorTextForm, 6> kCallErrorForms = {{
    {"call_key_store", "", {"detail"}, "call key store: {detail}"},
    {"call_key_timeout", "", {"callId"}, "call key timeout for {callId}"},
    {"call_key_missing", "", {"callId"}, "call key missing for {callId}"},
    {"invalid_room_key", "", {"detail"}, "invalid room key: {detail}"},
    {"native_livekit", "", {"detail"}, "native livekit: {detail}"},
    {"call_internal", "", {"detail"}, "internal: {detail}"},
}};

// Puts the error's text into the form of its kind, so `key_store("empty call_id")` reads "call key
// store: empty call_id".
std::string command_text(const CallError& error);

template <typename T>
using CallResult = Result<T, CallError>;

}  // namespace tessarin::calls
