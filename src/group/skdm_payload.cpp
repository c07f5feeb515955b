/*
 * Converts distribution payloads to and from JSON and decodes their chain key. Writing appends
 * straight into a wiping buffer; reading goes from a parsed tree through SkdmRecord into
 * SkdmPayload, and the key text in the first two is wiped on the way. Reading checks the shape
 * only: apply_skdm judges version, type and conversation and has the key decoded.
 */
#include "group/skdm_payload.h"

#include <algorithm>
#include <optional>

#include "common/base64.h"
#include "common/json_read.h"
#include "common/record_fields.h"
#include "group/secret_text.h"

namespace tessarin::group {
namespace {

// Landing place for the record reader, which fills plain strings. The destructor wipes the key
// text on every return path, including a failed read.
struct SkdmRecord {
  std::uint32_t v = 0;
  std::string type;
  std::string conversation_id;
  std::uint64_t group_epoch = 0;
  std::string sender_user_id;
  std::string chain_key_b64;
  std::uint32_t chain_n = 0;
  TESSARIN_RECORD_FIELDS(SkdmRecord, (v, "v"), (type, "type"), (conversation_id, "conversationId"),
                         (group_epoch, "groupEpoch"), (sender_user_id, "senderUserId"),
                         (chain_key_b64, "chainKeyB64"), (chain_n, "chainN"));
  ~SkdmRecord() { wipe_string(chain_key_b64); }
};

}  // namespace

SecureBytes skdm_payload_json(const SkdmPayload& payload) {
  SecureBytes out;
  // Aims to avoid regrowth while key text is in the buffer. With version 1 and type "skdm",
  // everything but the ids, epoch and counter takes 144 bytes, which leaves 16 for those two
  // numbers; longer numbers or escaped ids just make the buffer grow.
  out.reserve(160 + payload.conversation_id.size() + payload.sender_user_id.size());
  append(out, "{\"v\":");
  append_number(out, payload.v);
  append(out, ",\"type\":");
  append_json_string(out, payload.type);
  append(out, ",\"conversationId\":");
  append_json_string(out, payload.conversation_id);
  append(out, ",\"groupEpoch\":");
  append_number(out, payload.group_epoch);
  append(out, ",\"senderUserId\":");
  append_json_string(out, payload.sender_user_id);
  append(out, ",\"chainKeyB64\":");
  append_json_string(out, payload.chain_key_b64.str());
  append(out, ",\"chainN\":");
  append_number(out, payload.chain_n);
  append(out, "}");
  return out;
}

crypto::CryptoResult<SkdmPayload> read_skdm_payload(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) return fail(crypto::CryptoError::invalid_skdm());
  SkdmRecord record;
  auto read = json::read_value(*parsed, record);
  // Runs before the result is tested, so the parsed tree is wiped whether or not the record could
  // be read.
  json::wipe_secrets(*parsed);
  if (!read.ok()) return fail(crypto::CryptoError::invalid_skdm());
  SkdmPayload payload;
  payload.v = record.v;
  payload.type = record.type;
  payload.conversation_id = record.conversation_id;
  payload.group_epoch = record.group_epoch;
  payload.sender_user_id = record.sender_user_id;
  payload.chain_key_b64 = SecureString(record.chain_key_b64);
  payload.chain_n = record.chain_n;
  return payload;
}

crypto::CryptoResult<Key32> decode_key_b64(std::string_view text) {
  std::optional<SecureBytes> bytes = base64_decode(text);
  // The length must be settled before the copy, which writes as many bytes as were decoded into a
  // fixed array of 32.
  if (!bytes.has_value() || bytes->size() != Key32::size()) {
    return fail(crypto::CryptoError::invalid_skdm());
  }
  Key32 key;
  std::copy(bytes->begin(), bytes->end(), key.bytes);
  return key;
}

}  // namespace tessarin::group
