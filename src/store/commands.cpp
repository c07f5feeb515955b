#include "store/commands.h"

#include "store/requests.h"

namespace tessarin::store {
namespace {

CommandAnswer not_implemented(const CommandArgs& args) {
  return fail("not implemented: " + args.command);
}

}  // namespace

CommandAnswer secrets_store_session(platform::CredentialStore& /*credentials*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto session, read_arg<StoredSession>(args, "session"));
  return not_implemented(args);
}

CommandAnswer secrets_load_session(platform::CredentialStore& /*credentials*/, const CommandArgs& args) {
  return not_implemented(args);
}

CommandAnswer secrets_has_session(platform::CredentialStore& /*credentials*/, const CommandArgs& args) {
  return not_implemented(args);
}

CommandAnswer secrets_clear_session(platform::CredentialStore& /*credentials*/, const CommandArgs& args) {
  return not_implemented(args);
}

}  // namespace tessarin::store
