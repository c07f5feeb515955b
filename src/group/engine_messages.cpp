// GroupEngine::encrypt and GroupEngine::decrypt: "TSK1" group messages under the sender chains
// of the conversation's group state.
#include "common/base64.h"
#include "crypto/utf8_text.h"
#include "group/group_engine.h"
#include "group/group_message.h"
#include "group/group_state_file.h"
#include "group/secret_text.h"
#include "store/store_hold.h"

namespace tessarin::group {
namespace {

using crypto::CryptoError;
using crypto::CryptoResult;

// Builds the answers that carry a status instead of an error, so the caller still learns the
// group's epoch when a message cannot be read.
GroupDecrypted decrypt_status(const char* status, std::uint64_t group_epoch) {
  GroupDecrypted answer;
  answer.status = status;
  answer.group_epoch = group_epoch;
  return answer;
}

// Expected is the group's own epoch and got is the other one: a group at 5 given a message from
// epoch 4 answers expected 5, got 4.
GroupDecrypted epoch_mismatch(std::uint64_t group_epoch, std::uint64_t got) {
  GroupDecrypted answer = decrypt_status("epoch_mismatch", group_epoch);
  answer.expected_epoch = group_epoch;
  answer.got_epoch = got;
  return answer;
}

}  // namespace

CryptoResult<GroupEncrypted> GroupEngine::encrypt(const GroupEncryptRequest& request) {
  return store::with_open_store(
      state_, [&](store::LocalStore& store) -> CryptoResult<GroupEncrypted> {
        TESSARIN_TRY_ASSIGN(GroupState group, require_group_state(store, request.conversation_id));
        // A state may lack an own chain; encrypt does not mint one, which is left to init.
        if (!group.own.has_value()) return fail(CryptoError::sender_key_not_found());
        // Sealing advances the chain inside this local copy of the state, so a failure here leaves
        // the stored state as it was.
        TESSARIN_TRY_ASSIGN(
            crypto::Bytes message,
            seal_group_message(*group.own, group.group_epoch, group.conversation_id,
                               group.local_user_id, crypto::as_bytes(request.plaintext)));
        // The advanced chain must be saved before the ciphertext is handed out. Otherwise the next
        // call would load the old counter and seal another text under the same message key and
        // nonce.
        TESSARIN_TRY_VOID(save_group_state(store, group, store::dek_keyring(state_, credentials_)));
        return GroupEncrypted{base64_encode(message), group.group_epoch, "signal_sender_key"};
      });
}

CryptoResult<GroupDecrypted> GroupEngine::decrypt(const GroupDecryptRequest& request) {
  TESSARIN_TRY_VOID(store::require_store_ready(state_));
  // Text that is not base64 is an error, whereas bytes that decode but have no valid header give
  // the status "decrypt_failed" below.
  std::optional<SecureBytes> message = base64_decode(request.ciphertext_b64);
  if (!message.has_value()) return fail(CryptoError::decrypt_failed());

  return store::with_store(state_, [&](store::LocalStore& store) -> CryptoResult<GroupDecrypted> {
    TESSARIN_TRY_ASSIGN(GroupState group, require_group_state(store, request.conversation_id));
    const std::uint64_t epoch = group.group_epoch;
    // The epoch named by the caller is optional and is compared before the message itself is
    // looked at.
    if (request.group_epoch.has_value() && *request.group_epoch != epoch) {
      return epoch_mismatch(epoch, *request.group_epoch);
    }
    std::optional<GroupMessageHeader> header = read_group_message_header(*message);
    if (!header.has_value()) return decrypt_status("decrypt_failed", epoch);
    // This has to come before the chain is used: a message that fails to authenticate erases the
    // sender's chain, and one from another epoch must not cost that.
    if (header->epoch != epoch) return epoch_mismatch(epoch, header->epoch);
    auto chain = group.remotes.find(request.sender_user_id);
    if (chain == group.remotes.end()) return decrypt_status("sender_key_missing", epoch);

    auto opened = open_group_message(chain->second, *message, *header, group.conversation_id,
                                     request.sender_user_id);
    if (!opened.ok()) {
      // A counter outside the window says nothing against the chain, so the chain is kept and
      // there is nothing to save.
      if (opened.error() == OpenFailure::kOutOfWindow) {
        return decrypt_status("decrypt_failed", epoch);
      }
      // A message that does not authenticate costs the sender's chain: the front end then asks
      // the sender for a new distribution message.
      group.remotes.erase(chain);
      TESSARIN_TRY_VOID(save_group_state(store, group, store::dek_keyring(state_, credentials_),
                                         GroupWrite::kAtCommit));
      return decrypt_status("sender_key_missing", epoch);
    }
    // The advanced chain is saved before the text is checked. A message that authenticates but is
    // not valid UTF-8 therefore still uses up its counter, and the call ends in an error.
    TESSARIN_TRY_VOID(save_group_state(store, group, store::dek_keyring(state_, credentials_),
                                       GroupWrite::kAtCommit));
    const SecureBytes& plaintext = *opened;
    if (!crypto::is_valid_utf8(plaintext)) return fail(CryptoError::decrypt_failed());
    GroupDecrypted answer = decrypt_status("ok", epoch);
    answer.plaintext = SecureString(std::string(text_of(plaintext)));
    return answer;
  });
}

}  // namespace tessarin::group
