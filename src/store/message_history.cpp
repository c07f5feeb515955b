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

namespace {

// The records from index `first` on, as the message fields they were put with.
std::vector<PutLocalMessageRequest> as_requests(std::vector<LocalMessage>& records,
                                                std::size_t first) {
  std::vector<PutLocalMessageRequest> out;
  out.reserve(records.size() - first);
  for (std::size_t i = first; i < records.size(); ++i) {
    LocalMessage& record = records[i];
    out.push_back(PutLocalMessageRequest{
        std::move(record.meta.id), std::move(record.meta.conversation_id), record.meta.server_ts,
        std::move(record.meta.send_state), std::move(record.meta.peer_user_id),
        crypto::utf8_lossy(record.payload)});
  }
  return out;
}

}  // namespace

CryptoResult<std::vector<PutLocalMessageRequest>> MessageHistory::list(
    const std::string& conversation_id) {
  return with_store(state_,
                    [&](LocalStore& store) -> CryptoResult<std::vector<PutLocalMessageRequest>> {
                      TESSARIN_TRY_ASSIGN(std::vector<LocalMessage> records,
                                          read_conversation_messages(store, conversation_id));
                      return as_requests(records, 0);
                    });
}

CryptoResult<std::vector<PutLocalMessageRequest>> MessageHistory::list_newest(
    const std::string& conversation_id, std::uint32_t limit) {
  return with_store(
      state_, [&](LocalStore& store) -> CryptoResult<std::vector<PutLocalMessageRequest>> {
        TESSARIN_TRY_ASSIGN(std::vector<LocalMessage> records,
                            read_conversation_messages(store, conversation_id));
        return as_requests(records, records.size() > limit ? records.size() - limit : 0);
      });
}

CryptoResult<std::vector<std::string>> MessageHistory::conversations() {
  return with_store(state_, [](LocalStore& store) { return list_conversation_folders(store); });
}

CryptoResult<void> MessageHistory::commit() {
  return with_store(state_, [](LocalStore& store) { return commit_store_writes(store); });
}

}  // namespace tessarin::store
