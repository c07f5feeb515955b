// Local message records: one sealed file per message under
// <root>/messages/<conversation component>/<message id component>.blob, whose plaintext is
//   {"meta":{"id","conversationId","serverTs","sendState","peerUserId"},"payloadB64":...}
// The caller holds the "local store mutex" around both operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_fields.h"
#include "crypto/crypto_error.h"
#include "crypto/primitives.h"
#include "store/local_store.h"

namespace tessarin::store {

struct LocalMessageMeta {
  std::string id;
  std::string conversation_id;
  std::int64_t server_ts = 0;
  std::string send_state;
  std::optional<std::string> peer_user_id;

  TESSARIN_RECORD_FIELDS(LocalMessageMeta, (id, "id"), (conversation_id, "conversationId"),
                         (server_ts, "serverTs"), (send_state, "sendState"),
                         (peer_user_id, "peerUserId"));
};

struct LocalMessage {
  LocalMessageMeta meta;
  crypto::Bytes payload;
};

// Creates or replaces the message file of the meta's conversation and id.
crypto::CryptoResult<void> write_message_record(const LocalStore& store,
                                                const LocalMessageMeta& meta,
                                                crypto::ByteView payload);

// Every readable record of the conversation, stably sorted by serverTs. Unreadable files are
// left out. A record stored under another conversation id whose folder name is the same (the
// folder rule is not one to one) belongs to that other id and is left out too.
crypto::CryptoResult<std::vector<LocalMessage>> read_conversation_messages(
    const LocalStore& store, std::string_view conversation_id);

// The conversation folder names, sorted bytewise.
crypto::CryptoResult<std::vector<std::string>> list_conversation_folders(const LocalStore& store);

}  // namespace tessarin::store
