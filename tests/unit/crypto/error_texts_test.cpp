// Every kind of crypto error answers exactly the text the page reads: built from its
// declared form, the texts below are what crosses the bridge.
#include <gtest/gtest.h>

#include <string>

#include "crypto/crypto_error.h"

namespace tessarin {
namespace {

using crypto::CryptoError;

// Each error has two texts: message() is the readable sentence, and command_text() is what is
// answered to a command. Kinds with a code line answer the code followed by their fields, joined
// by bars, so group_epoch_mismatch(3, 5) reads "group epoch mismatch: expected 3, got 5" in one
// and "EPOCH_MISMATCH|3|5" in the other. Kinds without a code line answer the message in both.
TEST(ErrorTexts, EveryCryptoKindAnswersItsCodeLineOrItsMessage) {
  // The two texts need not carry the same fields: identity_key_changed names only the peer in its
  // message, but its code line also holds the old and new keys. The order of fields in a code line
  // is part of what is checked.
  struct Case {
    CryptoError error;
    const char* message;
    const char* command;  // nullptr: the message
  } cases[] = {
      {CryptoError::identity_not_found("id_1"), "identity not found: id_1", nullptr},
      {CryptoError::session_not_found("sess_1"), "session not found: sess_1", nullptr},
      {CryptoError::invalid_public_key(), "invalid public key", nullptr},
      {CryptoError::decrypt_failed(), "decrypt failed", nullptr},
      {CryptoError::encrypt_failed(), "encrypt failed", nullptr},
      {CryptoError::group_key_store("disk full"), "group key store error: disk full",
       "GROUP_KEY_STORE|disk full"},
      {CryptoError::identity_key_changed("bob", "OLD", "NEW"),
       "peer identity key changed for bob; confirm before trusting",
       "IDENTITY_KEY_CHANGED|bob|OLD|NEW"},
      {CryptoError::open_blocked("bob"), "open blocked: peer identity change not accepted for bob",
       "OPEN_BLOCKED|bob"},
      {CryptoError::local_store_not_initialized(), "local store not initialized", nullptr},
      {CryptoError::peer_user_id_required(), "peer user id required for identity trust", nullptr},
      {CryptoError::no_bound_peer_identity(), "session has no bound peer identity", nullptr},
      {CryptoError::claimed_identity_mismatch(),
       "claimed identity does not match session-bound peer identity", nullptr},
      {CryptoError::group_epoch_mismatch(3, 5), "group epoch mismatch: expected 3, got 5",
       "EPOCH_MISMATCH|3|5"},
      {CryptoError::sender_key_not_found(), "sender key not found", "SENDER_KEY_NOT_FOUND"},
      {CryptoError::invalid_skdm(), "invalid sender key distribution message", nullptr},
      {CryptoError::member_not_accepted("carol"), "member not accepted for SKDM: carol",
       "MEMBER_NOT_ACCEPTED|carol"},
      {CryptoError::group_not_initialized("conv_1"), "group crypto not initialized: conv_1",
       "GROUP_NOT_INITIALIZED|conv_1"},
      {CryptoError::group_blob_unloadable("bad tag"), "group crypto blob unloadable: bad tag",
       "GROUP_BLOB_UNLOADABLE|bad tag"},
      {CryptoError::local_store("os error 28"), "local store error: os error 28", nullptr},
      {CryptoError::internal("boom"), "internal crypto error: boom", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    // A null command falls back to the message, so a kind that gains a code line fails here until
    // its row states that line.
    EXPECT_EQ(c.error.command_text(), c.command != nullptr ? c.command : c.message);
  }
}

// A field's value is copied as it is, also when it holds what looks like a placeholder.
TEST(ErrorTexts, FieldValuesAreNotReadAsPlaceholders) {
  // The value holds both a brace pair and a bar. Neither may be expanded, escaped or taken as a
  // separator; this kind has no code line, so the value lands in the message unchanged.
  EXPECT_EQ(CryptoError::session_not_found("{handle}|x").command_text(),
            "session not found: {handle}|x");
}

}  // namespace
}  // namespace tessarin
