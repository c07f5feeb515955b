#include "calls/call_state.h"

namespace tessarin::calls {

CallState::~CallState() {
  drop_call_state(*this);
}

void drop_call_state(CallState& state) {
  {
    NamedLock keys(state.keys_mutex, "call keys");
    state.keys.clear_room_keys(std::nullopt);
  }
  NamedLock session(state.session_mutex);
  if (!state.session) return;
  // The pump reaches the application by reference; it must not outlive the state.
  if (state.session->pump) state.session->pump->abort();
  state.session.reset();
}

}  // namespace tessarin::calls
