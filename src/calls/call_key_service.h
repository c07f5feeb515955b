// The room keys of calls as the page's key commands see them: installing a key received from
// the caller, drawing a fresh key, clearing keys and waiting for one to arrive. Each method
// takes the keys' lock for its own lookups only.
#pragma once

#include "calls/answers.h"
#include "calls/call_error.h"
#include "calls/call_state.h"
#include "calls/requests.h"

namespace tessarin::calls {

class CallKeyService {
 public:
  explicit CallKeyService(CallState& state) : state_(state) {}

  // The request's key text is wiped once it is installed or refused.
  CallResult<void> install(CallKeyInstallRequest&& request);
  // 32 random bytes, installed for the call and answered as base64.
  CallResult<GeneratedCallKey> generate(const CallKeyGenerateRequest& request);
  // One call's key, or every key when no call is named.
  CallResult<void> clear(const CallKeyClearRequest& request);
  // Blocks (on a worker of the async runtime) until the call has a key or the timeout (30 s
  // when none is given) has passed; the first lookup always happens, so a zero timeout still
  // finds a key. A found key's life starts again.
  CallResult<void> wait(const CallKeyWaitRequest& request);

 private:
  CallState& state_;
};

// What the page may use of the native backend. Constant: it probes neither devices nor the
// network.
CallResult<CallMediaCapability> media_capability();

}  // namespace tessarin::calls
