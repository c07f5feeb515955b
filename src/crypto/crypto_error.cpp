#include "crypto/crypto_error.h"

namespace tessarin::crypto {

std::string CryptoError::message() const {
  switch (kind) {
    case Kind::kIdentityNotFound:
      return "identity not found: " + subject;
    case Kind::kSessionNotFound:
      return "session not found: " + subject;
    case Kind::kInvalidPublicKey:
      return "invalid public key";
    case Kind::kDecryptFailed:
      return "decrypt failed";
    case Kind::kEncryptFailed:
      return "encrypt failed";
    case Kind::kGroupKeyStore:
      return "group key store error: " + subject;
    case Kind::kIdentityKeyChanged:
      return "peer identity key changed for " + subject + "; confirm before trusting";
    case Kind::kOpenBlocked:
      return "open blocked: peer identity change not accepted for " + subject;
    case Kind::kLocalStoreNotInitialized:
      return "local store not initialized";
    case Kind::kPeerUserIdRequired:
      return "peer user id required for identity trust";
    case Kind::kNoBoundPeerIdentity:
      return "session has no bound peer identity";
    case Kind::kClaimedIdentityMismatch:
      return "claimed identity does not match session-bound peer identity";
    case Kind::kGroupEpochMismatch:
      return "group epoch mismatch: expected " + std::to_string(expected) + ", got " +
             std::to_string(got);
    case Kind::kSenderKeyNotFound:
      return "sender key not found";
    case Kind::kInvalidSkdm:
      return "invalid sender key distribution message";
    case Kind::kMemberNotAccepted:
      return "member not accepted for SKDM: " + subject;
    case Kind::kGroupNotInitialized:
      return "group crypto not initialized: " + subject;
    case Kind::kGroupBlobUnloadable:
      return "group crypto blob unloadable: " + subject;
    case Kind::kLocalStoreError:
      return "local store error: " + subject;
    case Kind::kInternalError:
      return "internal crypto error: " + subject;
  }
  return "internal crypto error: unknown error";
}

std::string CryptoError::command_text() const {
  switch (kind) {
    case Kind::kGroupKeyStore:
      return "GROUP_KEY_STORE|" + subject;
    case Kind::kIdentityKeyChanged:
      return "IDENTITY_KEY_CHANGED|" + subject + "|" + stored_key + "|" + new_key;
    case Kind::kOpenBlocked:
      return "OPEN_BLOCKED|" + subject;
    case Kind::kGroupEpochMismatch:
      return "EPOCH_MISMATCH|" + std::to_string(expected) + "|" + std::to_string(got);
    case Kind::kSenderKeyNotFound:
      return "SENDER_KEY_NOT_FOUND";
    case Kind::kMemberNotAccepted:
      return "MEMBER_NOT_ACCEPTED|" + subject;
    case Kind::kGroupNotInitialized:
      return "GROUP_NOT_INITIALIZED|" + subject;
    case Kind::kGroupBlobUnloadable:
      return "GROUP_BLOB_UNLOADABLE|" + subject;
    default:
      return message();
  }
}

}  // namespace tessarin::crypto
