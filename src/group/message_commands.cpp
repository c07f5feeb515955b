// crypto_group_encrypt and crypto_group_decrypt: "TSK1" group messages under the sender chains
// of the conversation's group state.
#include "common/base64.h"
#include "crypto/utf8_text.h"
#include "group/command_support.h"
#include "group/commands.h"
#include "group/group_message.h"
#include "group/group_state_file.h"
#include "group/requests.h"
#include "group/secret_text.h"

namespace tessarin::group {
namespace {

using crypto::CryptoError;
using crypto::CryptoResult;

// Seals the plaintext under the own chain of the stored group, then saves the group and returns
// the ciphertext with the epoch it belongs to. A group without an own chain ends in
// sender_key_not_found; no chain is minted here.
CryptoResult<json::Ordered> encrypt(GroupCryptoState& state, platform::CredentialStore& credentials,
                                    const GroupEncryptRequest& request) {
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  // Readiness was tested before the hold was taken, so the store pointer is checked again under
  // it. The hold lasts until the return, which keeps load, seal and save together: two encrypts
  // cannot both start from the same stored chain.
  StoreHold hold(state);
  store::LocalStore* store = hold.store();
  if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
  TRY_ASSIGN(GroupState group, require_group_state(*store, request.conversation_id));
  if (!group.own.has_value()) return fail(CryptoError::sender_key_not_found());
  TRY_ASSIGN(crypto::Bytes message,
             seal_group_message(*group.own, group.group_epoch, group.conversation_id,
                                group.local_user_id, crypto::as_bytes(request.plaintext)));
  // Must come before the answer: if the save fails, the command returns that error and drops the
  // ciphertext, so no message goes out whose chain state was not saved.
  TRY_VOID(save_group_state(*store, group, store::dek_keyring(state, credentials)));
  json::Ordered out = json::Ordered::object();
  out["ciphertextB64"] = base64_encode(message);
  out["groupEpoch"] = group.group_epoch;
  out["contentType"] = "signal_sender_key";
  return out;
}

// Each answer has the same five keys, with null where a value does not apply, so the caller reads
// one shape for every status.
json::Ordered decrypt_answer(const char* status, std::uint64_t group_epoch,
                             const std::string* plaintext = nullptr,
                             std::optional<std::uint64_t> expected = std::nullopt,
                             std::optional<std::uint64_t> got = std::nullopt) {
  json::Ordered out = json::Ordered::object();
  out["status"] = status;
  out["plaintext"] = plaintext != nullptr ? json::Ordered(*plaintext) : json::Ordered(nullptr);
  out["groupEpoch"] = group_epoch;
  out["expectedEpoch"] = expected.has_value() ? json::Ordered(*expected) : json::Ordered(nullptr);
  out["gotEpoch"] = got.has_value() ? json::Ordered(*got) : json::Ordered(nullptr);
  return out;
}

// Outcomes tied to the epoch or the sender's chain come back as a status in a successful answer,
// while undecodable base64, store failures and invalid UTF-8 are errors. The chain is used only
// after epoch and sender have matched.
CryptoResult<json::Ordered> decrypt(GroupCryptoState& state, platform::CredentialStore& credentials,
                                    const GroupDecryptRequest& request) {
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  std::optional<SecureBytes> message = base64_decode(request.ciphertext_b64);
  if (!message.has_value()) return fail(CryptoError::decrypt_failed());

  StoreHold hold(state);
  store::LocalStore* store = hold.store();
  if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
  TRY_ASSIGN(GroupState group, require_group_state(*store, request.conversation_id));
  const std::uint64_t epoch = group.group_epoch;
  // An epoch named in the request is compared before the header is read. With local epoch 5 and
  // request epoch 4, the answer has expectedEpoch 5 and gotEpoch 4.
  if (request.group_epoch.has_value() && *request.group_epoch != epoch) {
    return decrypt_answer("epoch_mismatch", epoch, nullptr, epoch, *request.group_epoch);
  }
  std::optional<GroupMessageHeader> header = read_group_message_header(*message);
  if (!header.has_value()) return decrypt_answer("decrypt_failed", epoch);
  if (header->epoch != epoch) {
    return decrypt_answer("epoch_mismatch", epoch, nullptr, epoch, header->epoch);
  }
  auto chain = group.remotes.find(request.sender_user_id);
  if (chain == group.remotes.end()) return decrypt_answer("sender_key_missing", epoch);

  auto opened = open_group_message(chain->second, *message, *header, group.conversation_id,
                                   request.sender_user_id);
  if (!opened.ok()) {
    // Leaves without a save: the group here is a loaded copy, so the stored chain stays as it was
    // and the sender needs no new distribution message.
    if (opened.error() == OpenFailure::kOutOfWindow) return decrypt_answer("decrypt_failed", epoch);
    // A message that does not authenticate costs the sender's chain: the front end then asks
    // the sender for a new distribution message.
    group.remotes.erase(chain);
    // Saved so that the loss outlasts this call: the sender's next message then stops at the chain
    // lookup above.
    TRY_VOID(save_group_state(*store, group, store::dek_keyring(state, credentials)));
    return decrypt_answer("sender_key_missing", epoch);
  }
  // Saved before the UTF-8 check, so a message that opened but holds no valid text fails the
  // command without taking the chain back.
  TRY_VOID(save_group_state(*store, group, store::dek_keyring(state, credentials)));
  const SecureBytes& plaintext = *opened;
  if (!crypto::is_valid_utf8(plaintext)) return fail(CryptoError::decrypt_failed());
  SecureString text(std::string(text_of(plaintext)));
  return decrypt_answer("ok", epoch, &text.str());
}

}  // namespace

CommandAnswer crypto_group_encrypt(GroupCryptoState& state, platform::CredentialStore& credentials,
                                   const CommandArgs& args) {
  TRY_ASSIGN(auto request, read_arg<GroupEncryptRequest>(args, "request"));
  return to_answer(encrypt(state, credentials, request));
}

CommandAnswer crypto_group_decrypt(GroupCryptoState& state, platform::CredentialStore& credentials,
                                   const CommandArgs& args) {
  TRY_ASSIGN(auto request, read_arg<GroupDecryptRequest>(args, "request"));
  return to_answer(decrypt(state, credentials, request));
}

}  // namespace tessarin::group
