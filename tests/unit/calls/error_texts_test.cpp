// Every kind of call error answers exactly the text the page reads, built from its declared form.
#include <gtest/gtest.h>

#include "calls/call_error.h"

namespace tessarin::calls {
namespace {

TEST(ErrorTexts, EveryCallKindAnswersItsMessage) {
  struct Case {
    CallError error;
    const char* text;
  } cases[] = {
      {CallError::key_store("locked"), "call key store: locked"},
      {CallError::key_timeout("call_1"), "call key timeout for call_1"},
      {CallError::key_missing("call_1"), "call key missing for call_1"},
      {CallError::invalid_room_key("short"), "invalid room key: short"},
      {CallError::native_livekit("no room"), "native livekit: no room"},
      {CallError::internal("boom"), "internal: boom"},
  };
  for (const Case& c : cases) EXPECT_EQ(command_text(c.error), c.text);
}

}  // namespace
}  // namespace tessarin::calls
