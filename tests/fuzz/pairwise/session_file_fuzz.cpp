// The session file reader on arbitrary plaintext: it answers a session or nothing, never
// crashes, and whatever it reads back writes out to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pairwise/session_file.h"

using namespace tessarin::crypto;
using namespace tessarin::pairwise;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView input(data, size);
  (void)parse_session_state(input);
  auto restored = parse_session_record(input);
  if (restored.has_value()) {
    tessarin::SecureString again = serialize_session_record(restored->meta, restored->session);
    auto reread = parse_session_record(as_bytes(again.str()));
    if (!reread.has_value() || !(reread->meta == restored->meta) ||
        !(reread->session.send_chain_key == restored->session.send_chain_key) ||
        reread->session.recv_n != restored->session.recv_n) {
      std::abort();
    }
  }
  return 0;
}
