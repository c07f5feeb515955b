// The data-encryption key reaches the credential store once per key, not once per saved group
// state, and again after the credential store failed or lost it.
#include <gtest/gtest.h>

#include "common/base64.h"
#include "store/credential_entry.h"
#include "support/engine_commands.h"
#include "unit/group/group_test_support.h"

namespace tessarin::group {
namespace {

using json::Ordered;
using testing::Member;

struct KeyringWrites : ::testing::Test {
  tessarin::testing::TempDir app_data;
  tessarin::testing::ScopedEnv env{"LOCALAPPDATA", app_data.path().string()};
  Member alice{"alice"};
  Member bob{"bob"};
  void SetUp() override {
    alice.init("g", {"bob"}, 2);
    bob.init("g", {"alice"}, 2);
    GroupState theirs = bob.stored("g");
    theirs.remotes["alice"] = *alice.stored("g").own;
    bob.store_state(theirs);
  }
  // One message from alice, opened by bob.
  void exchange() {
    Ordered sealed = alice.ok("crypto_group_encrypt",
                              {{"request", {{"conversationId", "g"}, {"plaintext", "hi"}}}});
    Ordered opened =
        bob.ok("crypto_group_decrypt", {{"request",
                                         {{"conversationId", "g"},
                                          {"senderUserId", "alice"},
                                          {"ciphertextB64", sealed["ciphertextB64"]}}}});
    ASSERT_EQ(opened["status"], "ok");
  }
  // local_store_init for the root that is open already.
  void reinit(Member& member) {
    CommandAnswer answer = tessarin::testing::run_engine_command(
        "local_store_init", member.state, member.credentials,
        tessarin::testing::args_of(
            "t", json::dump(Ordered{{"request", {{"rootPath", member.root().string()}}}})));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value()["alreadyReady"], true);
  }
  static std::string stored_key(Member& member) {
    return member.credentials.peek(store::kCredentialService, store::kDekEntryName).value_or("");
  }
};

TEST_F(KeyringWrites, OneStorePerKeyAcrossAHundredGroupMessages) {
  EXPECT_EQ(alice.credentials.sets, 1);
  EXPECT_EQ(bob.credentials.sets, 1);
  for (int i = 0; i < 100; ++i) exchange();
  EXPECT_EQ(alice.credentials.sets, 1);
  EXPECT_EQ(bob.credentials.sets, 1);
  EXPECT_EQ(stored_key(bob), base64_encode(crypto::view(bob.state.local_store->dek)));
}

TEST_F(KeyringWrites, TheKeyIsStoredAgainAfterAKeyringFailureOrALoss) {
  // A lookup that fails (a locked collection) is only noted; the next save stores the key.
  bob.credentials.get_error = "Cannot tell: the collection is locked";
  reinit(bob);
  bob.credentials.get_error.reset();
  EXPECT_EQ(bob.credentials.sets, 1);
  exchange();
  EXPECT_EQ(bob.credentials.sets, 2);
  exchange();
  EXPECT_EQ(bob.credentials.sets, 2);

  // A store that fails is tried again at each save, until one succeeds.
  bob.credentials.get_error = "Cannot tell: the collection is locked";
  reinit(bob);
  bob.credentials.get_error.reset();
  bob.credentials.set_error = "Cannot create an item in a locked collection";
  exchange();
  exchange();
  EXPECT_EQ(bob.credentials.sets, 4);
  bob.credentials.set_error.reset();
  exchange();
  exchange();
  EXPECT_EQ(bob.credentials.sets, 5);

  // An entry found missing at initialisation is stored again there.
  (void)bob.credentials.remove(store::kCredentialService, store::kDekEntryName);
  reinit(bob);
  EXPECT_EQ(bob.credentials.sets, 6);
  EXPECT_EQ(stored_key(bob), base64_encode(crypto::view(bob.state.local_store->dek)));
  exchange();
  EXPECT_EQ(bob.credentials.sets, 6);
  EXPECT_EQ(alice.credentials.sets, 1);
}

}  // namespace
}  // namespace tessarin::group
