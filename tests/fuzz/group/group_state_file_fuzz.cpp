// Any text as the plaintext of a group state file of conversation "g": the reader answers a
// state or an error of one of its two stages, and a state it answers is written as a record that
// reads back to the same record.
#include <cstdlib>
#include <string_view>

#include "group/group_state_file.h"
#include "group/secret_text.h"

using namespace tessarin;
using namespace tessarin::group;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto state = read_group_state_record(text, "g");
  if (!state.ok()) return 0;
  if (state->conversation_id != "g" || state->group_epoch == 0) std::abort();
  SecureBytes record = group_state_record(*state);
  auto again = read_group_state_record(text_of(record), "g");
  if (!again.ok() || group_state_record(*again) != record) std::abort();
  return 0;
}
