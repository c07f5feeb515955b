// A sender-key distribution payload: a snapshot of one member's own chain for one epoch, as the
// compact JSON {"v":1,"type":"skdm","conversationId":..,"groupEpoch":..,"senderUserId":..,
// "chainKeyB64":..,"chainN":..}. The chain key text is zeroed when the payload is freed, and so
// is every serialised form of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/secure_bytes.h"
#include "crypto/crypto_error.h"

namespace tessarin::group {

struct SkdmPayload {
  std::uint32_t v = 1;
  std::string type = "skdm";
  std::string conversation_id;
  std::uint64_t group_epoch = 0;
  std::string sender_user_id;
  SecureString chain_key_b64;
  std::uint32_t chain_n = 0;
};

// The payload's JSON text.
SecureBytes skdm_payload_json(const SkdmPayload& payload);
// Reads a payload: all seven keys required, unknown keys ignored, nothing but white space after
// the object; anything else is "invalid sender key distribution message".
crypto::CryptoResult<SkdmPayload> read_skdm_payload(std::string_view text);
// Canonical standard base64 of exactly 32 bytes, else "invalid sender key distribution message".
crypto::CryptoResult<Key32> decode_key_b64(std::string_view text);

}  // namespace tessarin::group
