/*
 * Each handler builds a MessageHistory over the StoreState it is given, makes one call on it and
 * passes the result through to_answer, so the commands share nothing here but that state.
 */
#include "store/commands.h"

#include "crypto/error_answer.h"
#include "store/message_history.h"
#include "store/requests.h"

namespace tessarin::store {

using crypto::to_answer;

CommandAnswer local_store_put_message(StoreState& state, const CommandArgs& args) {
  // An argument that cannot be read returns its error from here, before the history is built.
  TESSARIN_TRY_ASSIGN(auto request, read_arg<PutLocalMessageRequest>(args, "request"));
  return to_answer(MessageHistory(state).put(std::move(request)));
}

CommandAnswer local_store_list_messages(StoreState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto conversation_id, read_arg<std::string>(args, "conversationId"));
  return to_answer(MessageHistory(state).list(conversation_id));
}

CommandAnswer local_store_list_conversations(StoreState& state, const CommandArgs& /*args*/) {
  return to_answer(MessageHistory(state).conversations());
}

CommandAnswer local_store_commit(StoreState& state, const CommandArgs& /*args*/) {
  return to_answer(MessageHistory(state).commit());
}

}  // namespace tessarin::store
