// Any text as a distribution payload: the reader answers a payload or "invalid sender key
// distribution message", and a payload it answers is written and read back unchanged.
#include <cstdlib>
#include <string_view>

#include "group/secret_text.h"
#include "group/skdm_payload.h"

using namespace tessarin;
using namespace tessarin::group;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto payload = read_skdm_payload(text);
  if (!payload.ok()) {
    if (payload.error().kind != crypto::CryptoError::Kind::kInvalidSkdm) std::abort();
    return 0;
  }
  SecureBytes written = skdm_payload_json(*payload);
  auto again = read_skdm_payload(text_of(written));
  if (!again.ok() || again->v != payload->v || again->type != payload->type ||
      again->conversation_id != payload->conversation_id ||
      again->group_epoch != payload->group_epoch ||
      again->sender_user_id != payload->sender_user_id ||
      again->chain_key_b64.str() != payload->chain_key_b64.str() ||
      again->chain_n != payload->chain_n) {
    std::abort();
  }
  (void)decode_key_b64(payload->chain_key_b64.str());
  return 0;
}
