/*
 * Reads each command's "request" argument into a typed record, runs a LocalStoreEngine built for
 * that one call over the caller's state and credential store, and turns its result into the
 * answer. A request that cannot be read ends the command before the engine exists.
 */
#include "engine/commands.h"

#include "crypto/error_answer.h"
#include "engine/local_store_engine.h"
#include "store/requests.h"

namespace tessarin::engine {

using crypto::to_answer;

CommandAnswer local_store_init(crypto::CryptoState& state, platform::CredentialStore& credentials,
                               const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<store::LocalStoreInitRequest>(args, "request"));
  return to_answer(LocalStoreEngine(state, credentials).open(request));
}

CommandAnswer local_store_wipe(crypto::CryptoState& state, platform::CredentialStore& credentials,
                               const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<store::LocalStoreWipeRequest>(args, "request"));
  return to_answer(LocalStoreEngine(state, credentials).wipe(request));
}

}  // namespace tessarin::engine
