// Commands on the local message history.
#include "crypto/utf8_text.h"
#include "store/commands.h"
#include "store/message_records.h"
#include "store/requests.h"

namespace tessarin::store {
namespace {

using crypto::CryptoError;

CommandAnswer answer_error(const CryptoError& error) {
  return fail(error.command_text());
}

}  // namespace

CommandAnswer local_store_put_message(StoreState& state, const CommandArgs& args) {
  TRY_ASSIGN(auto request, read_arg<PutLocalMessageRequest>(args, "request"));
  NamedLock lock(state.local_store_mutex);
  if (!state.local_store.has_value())
    return answer_error(CryptoError::local_store_not_initialized());
  LocalMessageMeta meta{std::move(request.id), std::move(request.conversation_id),
                        request.server_ts, std::move(request.send_state),
                        std::move(request.peer_user_id)};
  auto written = write_message_record(*state.local_store, meta, crypto::as_bytes(request.payload));
  if (!written.ok()) return answer_error(written.error());
  return answer_null();
}

CommandAnswer local_store_list_messages(StoreState& state, const CommandArgs& args) {
  TRY_ASSIGN(auto conversation_id, read_arg<std::string>(args, "conversationId"));
  NamedLock lock(state.local_store_mutex);
  if (!state.local_store.has_value())
    return answer_error(CryptoError::local_store_not_initialized());
  auto records = read_conversation_messages(*state.local_store, conversation_id);
  if (!records.ok()) return answer_error(records.error());
  json::Ordered list = json::Ordered::array();
  for (const auto& record : *records) {
    json::Ordered item = json::Ordered::object();
    item["id"] = record.meta.id;
    item["conversationId"] = record.meta.conversation_id;
    item["serverTs"] = record.meta.server_ts;
    item["sendState"] = record.meta.send_state;
    item["peerUserId"] = record.meta.peer_user_id.has_value()
                             ? json::Ordered(*record.meta.peer_user_id)
                             : json::Ordered(nullptr);
    item["payload"] = crypto::utf8_lossy(record.payload);
    list.push_back(std::move(item));
  }
  return list;
}

CommandAnswer local_store_list_conversations(StoreState& state, const CommandArgs& /*args*/) {
  NamedLock lock(state.local_store_mutex);
  if (!state.local_store.has_value())
    return answer_error(CryptoError::local_store_not_initialized());
  auto names = list_conversation_folders(*state.local_store);
  if (!names.ok()) return answer_error(names.error());
  json::Ordered list = json::Ordered::array();
  for (const auto& name : *names) list.push_back(name);
  return list;
}

}  // namespace tessarin::store
