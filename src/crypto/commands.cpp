#include "crypto/commands.h"

#include "crypto/requests.h"

namespace tessarin::crypto {
namespace {

CommandAnswer not_implemented(const CommandArgs& args) {
  return fail("not implemented: " + args.command);
}

}  // namespace

CommandAnswer crypto_peer_identity_lookup(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto peer_user_id, read_arg<std::string>(args, "peerUserId"));
  return not_implemented(args);
}

CommandAnswer crypto_peer_identity_trust(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<PeerTrustRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_peer_identity_accept_change(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto peer_user_id, read_arg<std::string>(args, "peerUserId"));
  return not_implemented(args);
}

CommandAnswer crypto_peer_identity_reject_change(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto peer_user_id, read_arg<std::string>(args, "peerUserId"));
  return not_implemented(args);
}

}  // namespace tessarin::crypto
