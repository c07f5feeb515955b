#include "group/commands.h"

#include "group/requests.h"

namespace tessarin::group {
namespace {

CommandAnswer not_implemented(const CommandArgs& args) {
  return fail("not implemented: " + args.command);
}

}  // namespace

CommandAnswer crypto_group_assert_skdm_target(crypto::CryptoState& /*state*/,
                                              const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto conversation_id, read_arg<std::string>(args, "conversationId"));
  TRY_ASSIGN([[maybe_unused]] auto user_id, read_arg<std::string>(args, "userId"));
  return not_implemented(args);
}

CommandAnswer crypto_group_create_skdm_for_targets(crypto::CryptoState& /*state*/,
                                                   const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<CreateSkdmForTargetsRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_group_soft_accept_members(crypto::CryptoState& /*state*/,
                                               const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request,
             read_arg<GroupSoftAcceptMembersRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_group_init(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<GroupInitRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_group_get_state(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto conversation_id, read_arg<std::string>(args, "conversationId"));
  return not_implemented(args);
}

CommandAnswer crypto_group_reset_epoch(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto conversation_id, read_arg<std::string>(args, "conversationId"));
  return not_implemented(args);
}

CommandAnswer crypto_group_accept_member(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<GroupAcceptMemberRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_group_unaccept_member(crypto::CryptoState& /*state*/,
                                           const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto conversation_id, read_arg<std::string>(args, "conversationId"));
  TRY_ASSIGN([[maybe_unused]] auto user_id, read_arg<std::string>(args, "userId"));
  return not_implemented(args);
}

CommandAnswer crypto_group_list_skdm_targets(crypto::CryptoState& /*state*/,
                                             const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<GroupSkdmTargetsRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_group_seal_skdm(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<SealSkdmRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_group_process_skdm_sealed(crypto::CryptoState& /*state*/,
                                               const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<ProcessSkdmSealedRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_group_encrypt(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<GroupEncryptRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_group_decrypt(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<GroupDecryptRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_group_wipe_local(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto conversation_id, read_arg<std::string>(args, "conversationId"));
  return not_implemented(args);
}

CommandAnswer crypto_group_list_local_ids(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  return not_implemented(args);
}

}  // namespace tessarin::group
