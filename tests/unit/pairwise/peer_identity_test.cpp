/*
 * Checks how a peer's identity key is remembered: trusted on first use, held as pending when a
 * different one appears, then settled by accepting, rejecting or replacing the record.
 * PeerIdentityTest opens one store under key_of(1) and works on it both by direct calls such as
 * observe_peer_identity and through the command handlers; both act on the same peers map, which is
 * saved as a whole in peers.enc. Several tests delete or block that file to see which calls write
 * and what a failed write leaves behind. The two tests at the end use no fixture: one parses
 * malformed text, the other inspects the memory of a destroyed store.
 */
#include "pairwise/peer_identity.h"

#include <gtest/gtest.h>

#include "engine/crypto_state.h"
#include "engine/local_store_open.h"
#include "store/store_layout.h"
#include "store/store_writes.h"
#include "support/crypto_commands.h"
#include "unit/store/store_fixture.h"

namespace tessarin::pairwise {

using crypto::CryptoError;
using crypto::CryptoState;

namespace {

namespace fs = std::filesystem;
using store::testing::key_of;
using store::testing::open_text;
using store::testing::TempDir;
using store::testing::write_sealed;

// An ASSERT cannot be used in a function that returns a value, so bad JSON is recorded as a
// failure and the caller goes on with a default value.
CommandArgs args_of(const std::string& command, const std::string& payload) {
  auto value = json::parse(payload);
  EXPECT_TRUE(value.ok()) << payload;
  return CommandArgs{command, value.ok() ? *value : json::Value{}};
}

class PeerIdentityTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no records carry over from one test
  // to the next.
  PeerIdentityTest() {
    auto opened = engine::open_local_store(temp_.path(), key_of(1));
    EXPECT_TRUE(opened.ok());
    state_.local_store.emplace(std::move(opened).value());
  }
  store::LocalStore& store() { return *state_.local_store; }
  // Opens the file on disk, so it shows what was really saved, where store().peers shows what is
  // held in memory.
  std::string peers_file() { return open_text(temp_.path() / "peers.enc", key_of(1)); }

  // A peer identity command whose arguments name only the peer.
  CommandAnswer on_peer(const std::string& command, const std::string& peer) {
    // The peer name is pasted into the JSON as it is, so it must not contain characters that need
    // escaping.
    return tessarin::testing::run_pairwise_command(
        command, state_, args_of(command, R"({"peerUserId":")" + peer + R"("})"));
  }
  CommandAnswer lookup(const std::string& peer) {
    return on_peer("crypto_peer_identity_lookup", peer);
  }
  CommandAnswer accept(const std::string& peer) {
    return on_peer("crypto_peer_identity_accept_change", peer);
  }
  CommandAnswer reject(const std::string& peer) {
    return on_peer("crypto_peer_identity_reject_change", peer);
  }
  // request must be a complete JSON object; it is wrapped here under the name the command expects.
  CommandAnswer trust(const std::string& request) {
    return tessarin::testing::run_pairwise_command(
        "crypto_peer_identity_trust", state_,
        args_of("crypto_peer_identity_trust", R"({"request":)" + request + "}"));
  }

  // Declared before state_, so it is destroyed after it and the folder outlives the open store.
  TempDir temp_;
  CryptoState state_;
};

TEST_F(PeerIdentityTest, TrustOnFirstUseThenChangesArePendingUntilTheStoredKeyReturns) {
  auto answer = lookup("u1");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(json::dump(*answer), R"({"status":"unknown","record":null})");

  auto first = observe_peer_identity(store(), "u1", "KEY1", std::string("d1"));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, TofuOutcome::kFirstUse);
  // The whole text is compared, so this pins the field order and the rule that absent values are
  // written as null.
  const std::string saved =
      R"({"peers":{"u1":{"peerUserId":"u1","identityPublicB64":"KEY1","deviceId":"d1","trusted":true,)"
      R"("safetyAckedAt":null,"pendingIdentityPublicB64":null}}})";
  EXPECT_EQ(peers_file(), saved);

  // Same key from another device: trusted, nothing rewritten.
  fs::remove(temp_.path() / "peers.enc");
  auto again = observe_peer_identity(store(), "u1", "KEY1", std::string("d2"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, TofuOutcome::kTrusted);
  // The file was deleted just before the call, so it would be back if the call had saved.
  EXPECT_FALSE(fs::exists(temp_.path() / "peers.enc"));
  EXPECT_EQ(store().peers["u1"].device_id, "d1");

  // The call fails, but still records KEY2 as pending and saves it. The error text names the peer,
  // the stored key and the key just seen, in that order.
  auto changed = observe_peer_identity(store(), "u1", "KEY2", std::nullopt);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().command_text(), "IDENTITY_KEY_CHANGED|u1|KEY1|KEY2");
  EXPECT_EQ(store().peers["u1"].identity_public_b64, "KEY1");
  EXPECT_EQ(store().peers["u1"].pending_identity_public_b64, "KEY2");
  EXPECT_NE(peers_file().find(R"("pendingIdentityPublicB64":"KEY2")"), std::string::npos);
  answer = lookup("u1");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["status"], "changed");

  // A newer change replaces the pending one, while the error still compares with the stored KEY1.
  // The device id moves to d3 although the key itself has not been accepted.
  auto third = observe_peer_identity(store(), "u1", "KEY3", std::string("d3"));
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().command_text(), "IDENTITY_KEY_CHANGED|u1|KEY1|KEY3");
  EXPECT_EQ(store().peers["u1"].pending_identity_public_b64, "KEY3");
  EXPECT_EQ(store().peers["u1"].device_id, "d3");

  // Seeing the stored key again drops the pending one without any command. No device is given, so
  // d3 stays.
  auto back = observe_peer_identity(store(), "u1", "KEY1", std::nullopt);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, TofuOutcome::kTrusted);
  EXPECT_FALSE(store().peers["u1"].pending_identity_public_b64);
  EXPECT_EQ(store().peers["u1"].device_id, "d3");
  answer = lookup("u1");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["status"], "trusted");
}

// A record left for the commit is overtaken by a later durable save of the whole map: the commit
// must not put the older map back.
TEST_F(PeerIdentityTest, ARecordLeftForTheCommitIsOvertakenByALaterSave) {
  ASSERT_TRUE(
      store_peer_identity(store(), "u1", "K1", std::nullopt, std::nullopt, PeerWrite::kAtCommit)
          .ok());
  EXPECT_EQ(peers_file().find("u1"), std::string::npos);  // not written yet
  // Without kAtCommit the record is saved at once, and since the map is written as a whole, u1
  // goes to disk along with u2.
  ASSERT_TRUE(store_peer_identity(store(), "u2", "K2", std::nullopt, std::nullopt).ok());
  // If the commit wrote the map as it stood when u1 was queued, u2 would disappear from the file.
  ASSERT_TRUE(store::commit_store_writes(store()).ok());
  const std::string text = peers_file();
  EXPECT_NE(text.find(R"("u1")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("u2")"), std::string::npos) << text;
}

TEST_F(PeerIdentityTest, AcceptAdoptsThePendingKeyAndRejectKeepsTheOldOne) {
  ASSERT_TRUE(observe_peer_identity(store(), "u1", "OLD", std::string("d1")).ok());
  // Set directly in the map, so the reject below can be seen to keep it.
  store().peers["u1"].safety_acked_at = 7;
  (void)observe_peer_identity(store(), "u1", "NEW", std::nullopt);

  // Rejecting clears only the pending key; the old key, the device and the acknowledgement time
  // stay.
  auto rejected = reject("u1");
  ASSERT_TRUE(rejected.ok());
  EXPECT_EQ(
      json::dump(*rejected),
      R"({"peerUserId":"u1","identityPublicB64":"OLD","deviceId":"d1","trusted":true,"safetyAckedAt":7,)"
      R"("pendingIdentityPublicB64":null})");

  (void)observe_peer_identity(store(), "u1", "NEW", std::nullopt);
  // Accepting stamps the record with the current time, so the stamp is checked to lie between a
  // clock reading before the call and one after it.
  const std::int64_t before = current_time_millis();
  auto accepted = accept("u1");
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ((*accepted)["identityPublicB64"], "NEW");
  EXPECT_EQ((*accepted)["pendingIdentityPublicB64"], nullptr);
  // NEW was observed without a device, so the id from the first observation is still there.
  EXPECT_EQ((*accepted)["deviceId"], "d1");
  EXPECT_EQ((*accepted)["trusted"], true);
  EXPECT_GE((*accepted)["safetyAckedAt"].get<std::int64_t>(), before);
  EXPECT_LE((*accepted)["safetyAckedAt"].get<std::int64_t>(), current_time_millis());

  // Accept without a pending change changes nothing; reject without one still rewrites.
  const std::string file_before = peers_file();
  auto again = accept("u1");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "local store error: no pending identity change");
  EXPECT_EQ(peers_file(), file_before);
  // With the file gone, finding the same text afterwards shows that the reject wrote it again,
  // even though the record did not change.
  fs::remove(temp_.path() / "peers.enc");
  auto plain_reject = reject("u1");
  ASSERT_TRUE(plain_reject.ok());
  EXPECT_EQ(json::dump(*plain_reject), json::dump(*accepted));
  EXPECT_EQ(peers_file(), file_before);
}

TEST_F(PeerIdentityTest, TrustReplacesTheWholeRecord) {
  ASSERT_TRUE(observe_peer_identity(store(), "u1", "OLD", std::string("d1")).ok());
  (void)observe_peer_identity(store(), "u1", "NEW", std::nullopt);
  auto trusted = trust(R"({"peerUserId":"u1","identityPublicB64":"GIVEN"})");
  ASSERT_TRUE(trusted.ok());
  EXPECT_EQ((*trusted)["identityPublicB64"], "GIVEN");
  // The record held d1, but the request names no device. A null here shows that the record is
  // built from the request and not merged with the old one.
  EXPECT_EQ((*trusted)["deviceId"], nullptr);
  EXPECT_EQ((*trusted)["pendingIdentityPublicB64"], nullptr);
  // The request gives no acknowledgement time, so the command sets one itself.
  EXPECT_TRUE((*trusted)["safetyAckedAt"].is_number_integer());
}

TEST_F(PeerIdentityTest, CommandErrors) {
  auto accepted = accept("nobody");
  ASSERT_FALSE(accepted.ok());
  EXPECT_EQ(accepted.error(), "local store error: no peer record for nobody");
  auto rejected = reject("nobody");
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error(), "local store error: no peer record for nobody");
  // identityPublicB64 is left out, so reading the arguments fails. Only the start of the error is
  // compared, because the reader's own message follows it.
  auto bad_args = trust(R"({"peerUserId":"u1"})");
  ASSERT_FALSE(bad_args.ok());
  EXPECT_EQ(bad_args.error().rfind(
                "invalid args `request` for command `crypto_peer_identity_trust`: ", 0),
            0u);

  // This state has no local store. The arguments below are valid, so the error can only be about
  // the store, and all four commands must check for it before using it.
  CryptoState closed;
  const std::vector<CommandAnswer> answers = {
      tessarin::testing::run_pairwise_command(
          "crypto_peer_identity_lookup", closed,
          args_of("crypto_peer_identity_lookup", R"({"peerUserId":"u"})")),
      tessarin::testing::run_pairwise_command(
          "crypto_peer_identity_trust", closed,
          args_of("crypto_peer_identity_trust",
                  R"({"request":{"peerUserId":"u","identityPublicB64":"K"}})")),
      tessarin::testing::run_pairwise_command(
          "crypto_peer_identity_accept_change", closed,
          args_of("crypto_peer_identity_accept_change", R"({"peerUserId":"u"})")),
      tessarin::testing::run_pairwise_command(
          "crypto_peer_identity_reject_change", closed,
          args_of("crypto_peer_identity_reject_change", R"({"peerUserId":"u"})")),
  };
  for (const auto& answer : answers) {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "local store not initialized");
  }
}

TEST_F(PeerIdentityTest, ASaveFailureLeavesTheRecordsAsTheyWere) {
  ASSERT_TRUE(store_peer_identity(store(), "u0", "K0", std::nullopt, std::nullopt).ok());
  // A folder in place of the file makes the rename fail.
  fs::remove(temp_.path() / "peers.enc");
  fs::create_directories(temp_.path() / "peers.enc" / "x");
  auto stored = store_peer_identity(store(), "u1", "K", std::nullopt, std::nullopt);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().kind, CryptoError::Kind::kLocalStoreError);
  // The new record has to be taken out of the map again. count is used because operator[] would
  // insert the entry being looked for.
  EXPECT_EQ(store().peers.count("u1"), 0u);
  // The key did change, but the failed save is what gets reported. The pending key and the device
  // id return to their earlier empty values, so memory does not run ahead of the disk.
  auto changed = observe_peer_identity(store(), "u0", "K1", std::string("d"));
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().kind, CryptoError::Kind::kLocalStoreError);
  EXPECT_FALSE(store().peers["u0"].pending_identity_public_b64);
  EXPECT_FALSE(store().peers["u0"].device_id);
}

TEST_F(PeerIdentityTest, RecordsSurviveReopeningAsTheyWere) {
  // Written by hand to differ from what a save produces: the fields of u1 are in another order
  // with an unknown one added, optional fields are left out, and u2 appears twice.
  write_sealed(
      temp_.path() / "peers.enc", key_of(1),
      R"({"peers":{"u1":{"trusted":false,"identityPublicB64":"K","peerUserId":"u1","extra":1},)"
      R"("u2":{"peerUserId":"u2","identityPublicB64":"A","trusted":true},)"
      R"("u2":{"peerUserId":"u2","identityPublicB64":"B","trusted":true,"safetyAckedAt":-5}}})");
  auto reopened = engine::open_local_store(temp_.path(), key_of(1));
  ASSERT_TRUE(reopened.ok()) << reopened.error().message();
  auto& peers = reopened->peers;
  ASSERT_EQ(peers.size(), 2u);
  // The unknown field is skipped, and each optional field that is left out reads as having no
  // value.
  EXPECT_FALSE(peers["u1"].trusted);
  EXPECT_FALSE(peers["u1"].device_id);
  EXPECT_FALSE(peers["u1"].safety_acked_at);
  EXPECT_FALSE(peers["u1"].pending_identity_public_b64);
  // The later of the two u2 entries wins. The negative time beside it is kept as it stands, with
  // no range check.
  EXPECT_EQ(peers["u2"].identity_public_b64, "B");
  EXPECT_EQ(peers["u2"].safety_acked_at, -5);

  // Saving what was read and opening it again must give an equal map, so nothing in the records is
  // lost on the way.
  ASSERT_TRUE(save_peer_identities(*reopened).ok());
  auto again = engine::open_local_store(temp_.path(), key_of(1));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->peers, peers);
}

TEST(PeerIdentityFile, MalformedFilesNameTheFaultAndWhere) {
  // Each case pairs a text with a part of the expected message. A field named twice in one object
  // is an error, unlike a peer listed twice in the map, which is accepted. In the case with a line
  // break the extra brace stands on the second line, so the reported line must be 2.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"peers":{"u":{"peerUserId":"u","identityPublicB64":"K"}}})", "missing field `trusted`"},
      {R"({"peers":{"u":{"peerUserId":"u","peerUserId":"u","identityPublicB64":"K","trusted":true}}})",
       "duplicate field `peerUserId`"},
      {R"({"peers":{},"peers":{}})", "duplicate field `peers`"},
      {R"({})", "missing field `peers`"},
      {R"({"peers":[]})", "invalid type"},
      {R"({"peers":{"u":{"peerUserId":"u","identityPublicB64":"K","trusted":true,"safetyAckedAt":1.5}}})",
       "invalid type: floating point `1.5`"},
      {"{\"peers\":{}}\n{", "at line 2 column"},
      {"{\"peers\":{}} x", "at line 1 column"},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_peer_identity_file(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().kind, CryptoError::Kind::kLocalStoreError);
    EXPECT_NE(parsed.error().message().find(expected), std::string::npos)
        << parsed.error().message();
    EXPECT_NE(parsed.error().message().find(" at line "), std::string::npos)
        << parsed.error().message();
  }
}

TEST(LocalStoreRelease, TheKeyIsZeroedWhenTheStoreIsDestroyed) {
  // The store is built inside a plain byte buffer, because the buffer stays readable after the
  // store in it has been destroyed.
  alignas(store::LocalStore) unsigned char buffer[sizeof(store::LocalStore)];
  auto* store = new (buffer) store::LocalStore();
  store->dek = key_of(1);
  // Worked out while the store is still alive, since its members may not be used after the
  // destructor. It relies on the key bytes lying inside the object and not in separately allocated
  // memory.
  const auto offset = reinterpret_cast<unsigned char*>(store->dek.data()) - buffer;
  // An object made with placement new has to be destroyed by an explicit call; the buffer itself
  // is released when the test returns.
  store->~LocalStore();
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(buffer[offset + i], 0) << i;
}

}  // namespace
}  // namespace tessarin::pairwise
