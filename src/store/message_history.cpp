#include "store/message_history.h"

#include "crypto/utf8_text.h"
#include "store/message_records.h"
#include "store/store_hold.h"
#include "store/store_writes.h"

namespace tessarin::store {

using crypto::CryptoResult;

CryptoResult<void> MessageHistory::put(PutLocalMessageRequest request) {
  return with_store(state_, [&](LocalStore& store) -> CryptoResult<void> {
    LocalMessageMeta meta{std::move(request.id), std::move(request.conversation_id),
                          request.server_ts, std::move(request.send_state),
                          std::move(request.peer_user_id)};
    return write_message_record(store, meta, crypto::as_bytes(request.payload));
  });
}

CryptoResult<std::vector<PutLocalMessageRequest>> MessageHistory::list(
    const std::string& conversation_id) {
  return with_store(
      state_, [&](LocalStore& store) -> CryptoResult<std::vector<PutLocalMessageRequest>> {
        TESSARIN_TRY_ASSIGN(std::vector<LocalMessage> records,
                            read_conversation_messages(store, conversation_id));
        std::vector<PutLocalMessageRequest> out;
        out.reserve(records.size());
        for (auto& record : records) {
          out.push_back(PutLocalMessageRequest{
              std::move(record.meta.id), std::move(record.meta.conversation_id),
              record.meta.server_ts, std::move(record.meta.send_state),
              std::move(record.meta.peer_user_id), crypto::utf8_lossy(record.payload)});
        }
        return out;
      });
}

CryptoResult<std::vector<std::string>> MessageHistory::conversations() {
  return with_store(state_, [](LocalStore& store) { return list_conversation_folders(store); });
}

CryptoResult<void> MessageHistory::commit() {
  return with_store(state_, [](LocalStore& store) { return commit_store_writes(store); });
}

}  // namespace tessarin::store
