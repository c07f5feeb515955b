#include "store/commands.h"

#include "store/requests.h"

namespace tessarin::store {
namespace {

CommandAnswer not_implemented(const CommandArgs& args) {
  return fail("not implemented: " + args.command);
}

}  // namespace

CommandAnswer local_store_init(crypto::CryptoState& /*state*/,
                               platform::CredentialStore& /*credentials*/,
                               const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<LocalStoreInitRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer local_store_wipe(crypto::CryptoState& /*state*/,
                               platform::CredentialStore& /*credentials*/,
                               const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<LocalStoreWipeRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer local_store_put_message(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<PutLocalMessageRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer local_store_list_messages(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto conversation_id, read_arg<std::string>(args, "conversationId"));
  return not_implemented(args);
}

CommandAnswer local_store_list_conversations(crypto::CryptoState& /*state*/,
                                             const CommandArgs& args) {
  return not_implemented(args);
}

}  // namespace tessarin::store
