/*
 * Turns front-end calls into GroupEngine calls, one handler to one engine method. A handler reads
 * its named arguments into typed values, builds an engine on the spot over the caller's state and
 * credential store, and converts the result into the command's answer. Arguments that cannot be
 * read end the handler before the engine is built, so such a call changes no group. The handlers
 * keep nothing themselves: what must last between calls, such as a payload waiting to be sealed,
 * lives in GroupCryptoState.
 */
#include "group/commands.h"

#include "common/command_binding.h"
#include "group/group_engine.h"
#include "group/requests.h"

namespace tessarin::group {

CommandAnswer crypto_group_init(GroupCryptoState& state, platform::CredentialStore& credentials,
                                const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<GroupInitRequest>(args, "request"));
  return to_answer(GroupEngine(state, credentials).init(request));
}

// Takes a bare "conversationId" instead of a "request" object, as do the other handlers that need
// nothing but ids. The front end must send the arguments in the shape each handler reads.
CommandAnswer crypto_group_get_state(GroupCryptoState& state,
                                     platform::CredentialStore& credentials,
                                     const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto conversation_id, read_arg<std::string>(args, "conversationId"));
  return to_answer(GroupEngine(state, credentials).get_state(conversation_id));
}

CommandAnswer crypto_group_reset_epoch(GroupCryptoState& state,
                                       platform::CredentialStore& credentials,
                                       const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto conversation_id, read_arg<std::string>(args, "conversationId"));
  return to_answer(GroupEngine(state, credentials).reset_epoch(conversation_id));
}

CommandAnswer crypto_group_wipe_local(GroupCryptoState& state,
                                      platform::CredentialStore& credentials,
                                      const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto conversation_id, read_arg<std::string>(args, "conversationId"));
  return to_answer(GroupEngine(state, credentials).wipe_local(conversation_id));
}

// Has no arguments to read, so an error can come only from the engine. The unused parameter keeps
// the signature equal to that of the other handlers, and its name is commented out so that
// compilers do not warn about it.
CommandAnswer crypto_group_list_local_ids(GroupCryptoState& state,
                                          platform::CredentialStore& credentials,
                                          const CommandArgs& /*args*/) {
  return to_answer(GroupEngine(state, credentials).list_local_ids());
}

CommandAnswer crypto_group_accept_member(GroupCryptoState& state,
                                         platform::CredentialStore& credentials,
                                         const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<GroupAcceptMemberRequest>(args, "request"));
  return to_answer(GroupEngine(state, credentials).accept_member(request));
}

// The bulk counterpart of crypto_group_accept_member: one request, one engine call and one answer
// for the whole list, not a call for each member.
CommandAnswer crypto_group_soft_accept_members(GroupCryptoState& state,
                                               platform::CredentialStore& credentials,
                                               const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<GroupSoftAcceptMembersRequest>(args, "request"));
  return to_answer(GroupEngine(state, credentials).soft_accept_members(request));
}

CommandAnswer crypto_group_unaccept_member(GroupCryptoState& state,
                                           platform::CredentialStore& credentials,
                                           const CommandArgs& args) {
  // Both ids are read before the engine is built, so a call with an unreadable "userId" leaves the
  // membership alone. They are plain strings: swapped in the engine call they would still compile
  // and name the wrong conversation.
  TESSARIN_TRY_ASSIGN(auto conversation_id, read_arg<std::string>(args, "conversationId"));
  TESSARIN_TRY_ASSIGN(auto user_id, read_arg<std::string>(args, "userId"));
  return to_answer(GroupEngine(state, credentials).unaccept_member(conversation_id, user_id));
}

CommandAnswer crypto_group_list_skdm_targets(GroupCryptoState& state,
                                             platform::CredentialStore& credentials,
                                             const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<GroupSkdmTargetsRequest>(args, "request"));
  return to_answer(GroupEngine(state, credentials).list_skdm_targets(request));
}

CommandAnswer crypto_group_assert_skdm_target(GroupCryptoState& state,
                                              platform::CredentialStore& credentials,
                                              const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto conversation_id, read_arg<std::string>(args, "conversationId"));
  TESSARIN_TRY_ASSIGN(auto user_id, read_arg<std::string>(args, "userId"));
  return to_answer(GroupEngine(state, credentials).assert_skdm_target(conversation_id, user_id));
}

// Comes before crypto_group_seal_skdm. Its answer carries the handle of a payload that stays
// pending in the state, together with the targets it was created for.
CommandAnswer crypto_group_create_skdm_for_targets(GroupCryptoState& state,
                                                   platform::CredentialStore& credentials,
                                                   const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<CreateSkdmForTargetsRequest>(args, "request"));
  return to_answer(GroupEngine(state, credentials).create_skdm_for_targets(request));
}

// Answers for one target at a time, so handing a payload to three users takes three calls with the
// same state.
CommandAnswer crypto_group_seal_skdm(GroupCryptoState& state,
                                     platform::CredentialStore& credentials,
                                     const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<SealSkdmRequest>(args, "request"));
  return to_answer(GroupEngine(state, credentials).seal_skdm(request));
}

// The receiving end of the exchange. It can change the group's epoch as well as its keys, which
// the answer reports as epochAdopted, so a caller should take the epoch from the answer and not
// keep an older one.
CommandAnswer crypto_group_process_skdm_sealed(GroupCryptoState& state,
                                               platform::CredentialStore& credentials,
                                               const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<ProcessSkdmSealedRequest>(args, "request"));
  return to_answer(GroupEngine(state, credentials).process_skdm_sealed(request));
}

CommandAnswer crypto_group_encrypt(GroupCryptoState& state, platform::CredentialStore& credentials,
                                   const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<GroupEncryptRequest>(args, "request"));
  // Unlike the other handlers that read a request, this one passes two of its fields and not the
  // record, so a field added to GroupEncryptRequest does not reach the engine until it is passed
  // here as well.
  return to_answer(
      GroupEngine(state, credentials).encrypt(request.conversation_id, request.plaintext));
}

// A message that does not open need not be a command error: the answer's status can be
// "epoch_mismatch", "sender_key_missing" or "decrypt_failed", and the caller has to look at it
// before using the plaintext.
CommandAnswer crypto_group_decrypt(GroupCryptoState& state, platform::CredentialStore& credentials,
                                   const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<GroupDecryptRequest>(args, "request"));
  return to_answer(GroupEngine(state, credentials).decrypt(request));
}

}  // namespace tessarin::group
