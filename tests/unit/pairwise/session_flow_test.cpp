#include <gtest/gtest.h>

#include <filesystem>

#include "common/atomic_file.h"
#include "common/base64.h"
#include "engine/local_store_open.h"
#include "pairwise/identity_store.h"
#include "pairwise/peer_identity.h"
#include "pairwise/session_messaging.h"
#include "pairwise/session_persistence.h"
#include "pairwise/session_registry.h"
#include "support/crypto_commands.h"
#include "unit/pairwise/pairwise_test_support.h"
#include "unit/pairwise/session_parties.h"

namespace tessarin::pairwise {

using crypto::as_bytes;
using crypto::Bytes;
using crypto::PublicKey;

namespace {

using namespace parties;  // NOLINT(google-build-using-namespace)
namespace fs = std::filesystem;

TEST(SessionFlow, BothSidesEstablishAndExchange) {
  Conversation c;
  EXPECT_EQ(c.a(), "sess_bob__b-dev");
  EXPECT_EQ(c.b(), "sess_alice__a-dev");
  EXPECT_EQ(c.a_side["tofuStatus"], "tofu_first");
  EXPECT_EQ(c.a_side["ephemeralPublicB64"].get<std::string>().size(), 44u);
  EXPECT_TRUE(c.b_side["ephemeralPublicB64"].is_null());
  EXPECT_EQ(c.b_side["peerIdentityPublicB64"], c.alice.identity["identityPublicB64"]);
  EXPECT_TRUE(fs::exists(c.alice.root() / "sessions" / "bob__b-dev.blob"));

  std::string m0 = c.alice.seal(c.a(), "hello bob");
  EXPECT_EQ(c.bob.open(c.b(), m0), ok_open("hello bob", "alice"));
  std::string reply = c.bob.seal(c.b(), "hi alice");
  EXPECT_EQ(c.alice.open(c.a(), reply), ok_open("hi alice", "bob"));
  EXPECT_EQ(c.alice.text("crypto_decrypt",
                         json::dump(json::Ordered{{"sessionHandle", c.a()},
                                                  {"ciphertextB64", c.bob.seal(c.b(), "two")}})),
            "\"two\"");
}

TEST(SessionFlow, ResponderPrekeyLeavesTheIdentityFileBeforeTheAnswer) {
  Conversation c;
  auto loaded = load_identity(*c.bob.state.local_store);
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  EXPECT_TRUE((*loaded)->one_time_prekeys.empty());
  // The same handshake again finds no prekey, also after a restart from the file.
  json::Ordered again = responder_request(c.alice, c.a_side, c.bob.bundle());
  again["request"]["remoteOpkPublicB64"] = c.a_side["peerIdentityPublicB64"];  // any key not held
  EXPECT_EQ(c.bob.text("crypto_establish_session", json::dump(again)),
            "ERR:internal crypto error: OPK not found locally (already used or never uploaded "
            "\xE2\x80\x94 re-upload keys)");
}

// Truncated and tampered messages: "decrypt failed", and the session goes on as if they had
// never arrived.
TEST(SessionFlow, BadMessagesLeaveTheSessionUnchanged) {
  Conversation c;
  std::string m0 = c.alice.seal(c.a(), "zero");
  std::string m1 = c.alice.seal(c.a(), "one");
  auto bytes = *base64_decode(m0);
  auto mutate = [&](auto change) {
    Bytes b(bytes.begin(), bytes.end());
    change(b);
    return base64_encode(b);
  };
  const std::string cases[] = {
      m0.substr(0, m0.size() - 1),              // padding missing
      mutate([](Bytes& b) { b.resize(31); }),   // truncated
      mutate([](Bytes& b) { b[20] ^= 1; }),     // ciphertext tampered
      mutate([](Bytes& b) { b.back() ^= 1; }),  // tag tampered
      mutate([](Bytes& b) { b[9] ^= 1; }),      // nonce tampered
      std::string("!") + m0.substr(1),          // not base64
  };
  fs::path file = c.bob.root() / "sessions" / "alice__a-dev.blob";
  auto file_before = fs::last_write_time(file);
  for (const auto& bad : cases) EXPECT_EQ(c.bob.open(c.b(), bad), "ERR:decrypt failed") << bad;
  EXPECT_EQ(fs::last_write_time(file), file_before);
  EXPECT_EQ(c.bob.open(c.b(), m0), ok_open("zero", "alice"));
  EXPECT_EQ(c.bob.open(c.b(), m1), ok_open("one", "alice"));
}

// Message 0 of 0, 1, 2 is lost: 1 and 2 open, and 0 arriving late is behind and refused.
TEST(SessionFlow, ALostMessageIsSkipped) {
  Conversation c;
  std::string m0 = c.alice.seal(c.a(), "zero");
  std::string m1 = c.alice.seal(c.a(), "one");
  std::string m2 = c.alice.seal(c.a(), "two");
  EXPECT_EQ(c.bob.open(c.b(), m1), ok_open("one", "alice"));
  EXPECT_EQ(c.bob.open(c.b(), m2), ok_open("two", "alice"));
  EXPECT_EQ(c.bob.open(c.b(), m0), "ERR:decrypt failed");
  restart(c.bob);
  EXPECT_EQ(c.bob.state.store->sessions.at(c.b()).recv_n, 3u);
  EXPECT_EQ(c.bob.open(c.b(), c.alice.seal(c.a(), "three")), ok_open("three", "alice"));
}

// A duplicated envelope, or one handed over again after a restart, opens to the same text; the
// answers are kept sealed beside (not in) the session files.
TEST(SessionFlow, TheSameCiphertextGetsTheSameAnswerAlsoAfterARestart) {
  Conversation c;
  std::string m0 = c.alice.seal(c.a(), "zero secret");
  const fs::path session_file = c.bob.root() / "sessions" / "alice__a-dev.blob";
  EXPECT_EQ(c.bob.open(c.b(), m0), ok_open("zero secret", "alice"));
  const auto session_bytes = read_file_bytes(session_file);
  EXPECT_EQ(c.bob.open(c.b(), m0), ok_open("zero secret", "alice"));
  EXPECT_EQ(read_file_bytes(session_file).value(), session_bytes.value());  // nothing stepped
  restart(c.bob);
  EXPECT_EQ(c.bob.open(c.b(), m0), ok_open("zero secret", "alice"));
  EXPECT_EQ(c.bob.text("crypto_decrypt",
                       json::dump(json::Ordered{{"sessionHandle", c.b()}, {"ciphertextB64", m0}})),
            "\"zero secret\"");
  EXPECT_EQ(c.bob.open(c.b(), c.alice.seal(c.a(), "one")), ok_open("one", "alice"));

  commit(c.bob);
  const fs::path record = c.bob.root() / "opened" / "alice__a-dev.blob";
  auto sealed = read_file_bytes(record);
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(std::string(sealed->begin(), sealed->begin() + 4), "TSN1");
  EXPECT_EQ(std::string(sealed->begin(), sealed->end()).find("secret"), std::string::npos);
  EXPECT_EQ(std::vector<std::string>({"alice__a-dev.blob"}), [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(c.bob.root() / "sessions"))
      names.push_back(entry.path().filename().string());
    return names;
  }());

  // The answers go with their session.
  ASSERT_EQ(c.bob.text("crypto_drop_session", json::dump(json::Ordered{{"sessionHandle", c.b()}})),
            "true");
  EXPECT_FALSE(fs::exists(record));
}

// A session established anew under the handle does not answer the old session's messages.
TEST(SessionFlow, ARebuiltSessionStartsWithoutTheOldAnswers) {
  Conversation c;
  std::string m0 = c.alice.seal(c.a(), "old");
  ASSERT_EQ(c.bob.open(c.b(), m0), ok_open("old", "alice"));
  commit(c.bob);
  ASSERT_TRUE(fs::exists(c.bob.root() / "opened" / "alice__a-dev.blob"));
  ASSERT_TRUE(c.bob
                  .call("crypto_establish_session",
                        json::dump(initiator_request(c.alice, c.alice.bundle())))
                  .ok());
  EXPECT_FALSE(fs::exists(c.bob.root() / "opened" / "alice__a-dev.blob"));
  EXPECT_EQ(c.bob.open(c.b(), m0), "ERR:decrypt failed");
}

// An opening's answer and advanced session wait for the store's commit. When keeping the answer
// fails nothing is stepped. When the program stops before the commit, or the commit cannot write
// the session, the session on disk is the one before the opening: after a restart the same
// ciphertext opens again, and the next message opens past it.
TEST(SessionFlow, AStopBeforeTheCommitLosesNoMessage) {
  Conversation c;
  std::string m0 = c.alice.seal(c.a(), "kept");
  const fs::path opened = c.bob.root() / "opened";
  ASSERT_TRUE(write_file_atomic(opened, std::string_view("not a folder")).ok());
  EXPECT_EQ(c.bob.open(c.b(), m0).rfind("ERR:local store error: ", 0), 0u);
  EXPECT_EQ(c.bob.state.store->sessions.at(c.b()).recv_n, 0u);
  fs::remove(opened);

  EXPECT_EQ(c.bob.open(c.b(), m0), ok_open("kept", "alice"));
  restart_after_kill(c.bob);
  EXPECT_EQ(c.bob.state.store->sessions.at(c.b()).recv_n, 0u);

  EXPECT_EQ(c.bob.open(c.b(), m0), ok_open("kept", "alice"));
  fs::path sessions = c.bob.root() / "sessions";
  fs::rename(sessions, c.bob.root() / "sessions.away");
  ASSERT_TRUE(write_file_atomic(sessions, std::string_view("not a folder")).ok());
  {
    NamedLock lock(c.bob.state.local_store_mutex);
    auto committed = store::commit_store_writes(*c.bob.state.local_store);
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error().command_text().rfind("local store error: ", 0), 0u);
  }
  fs::remove(sessions);
  fs::rename(c.bob.root() / "sessions.away", sessions);
  restart_after_kill(c.bob);
  EXPECT_EQ(c.bob.state.store->sessions.at(c.b()).recv_n, 0u);
  EXPECT_EQ(c.bob.open(c.b(), m0), ok_open("kept", "alice"));
  EXPECT_EQ(c.bob.open(c.b(), c.alice.seal(c.a(), "next")), ok_open("next", "alice"));
  restart(c.bob);
  EXPECT_EQ(c.bob.state.store->sessions.at(c.b()).recv_n, 2u);
}

// Peers whose ids differ only in characters the handle rule replaces would share one handle
// and one file: the second establishment is refused before anything is trusted or written,
// whether the first session is held in memory or only in its file.
TEST(SessionFlow, PeersSharingAHandleAreRefused) {
  Party alice("alice", "a-dev");
  Party dotted("bob.x", "d");
  Party underscored("bob_x", "d");
  const json::Ordered dotted_bundle = dotted.bundle();
  json::Ordered established =
      alice.call("crypto_establish_session", json::dump(initiator_request(dotted, dotted_bundle)))
          .value();
  ASSERT_EQ(established["sessionHandle"], "sess_bob_x__d");
  const fs::path file = alice.root() / "sessions" / "bob_x__d.blob";
  const auto file_before = read_file_bytes(file).value();
  const std::string refused =
      "ERR:local store error: session bob_x__d collides with another id under the same file name";
  const std::string second = json::dump(initiator_request(underscored, underscored.bundle()));
  EXPECT_EQ(alice.text("crypto_establish_session", second), refused);
  clear_sessions(*alice.state.store);  // only the file is left to tell
  EXPECT_EQ(alice.text("crypto_establish_session", second), refused);
  EXPECT_EQ(read_file_bytes(file).value(), file_before);
  EXPECT_EQ(alice.lookup("bob_x"), R"({"status":"unknown","record":null})");

  // The first peer's session is still its own.
  restart(alice);
  json::Ordered b_side = dotted
                             .call("crypto_establish_session",
                                   json::dump(responder_request(alice, established, dotted_bundle)))
                             .value();
  std::string sealed = alice.seal("sess_bob_x__d", "for bob.x");
  EXPECT_EQ(dotted.open(b_side["sessionHandle"].get<std::string>(), sealed),
            ok_open("for bob.x", "alice"));
}

TEST(SessionFlow, NonUtf8PlaintextIsConsumed) {
  Conversation c;
  std::string bad = base64_encode(*seal_with_session(c.alice.state, c.a(), as_bytes("\xC3\x28")));
  EXPECT_EQ(c.bob.open(c.b(), bad), "ERR:decrypt failed");
  EXPECT_EQ(c.bob.open(c.b(), c.alice.seal(c.a(), "next")), ok_open("next", "alice"));
}

// A failed write of the advanced state fails the command and commits nothing: the message
// key is not used again for another ciphertext that reached the caller.
TEST(SessionFlow, AStepIsCommittedOnlyWhenItsStateIsWritten) {
  Conversation c;
  fs::path sessions = c.alice.root() / "sessions";
  fs::rename(sessions, c.alice.root() / "sessions.away");
  ASSERT_TRUE(write_file_atomic(sessions, std::string_view("not a folder")).ok());
  json::Ordered args = {{"request", {{"sessionHandle", c.a()}, {"plaintext", "lost"}}}};
  std::string refused = c.alice.text("crypto_seal_message", json::dump(args));
  EXPECT_EQ(refused.rfind("ERR:local store error: ", 0), 0u) << refused;
  EXPECT_EQ(c.alice.state.store->sessions.at(c.a()).send_n, 0u);

  // An opening waits for the commit; the seal after it first commits what waits, and with the
  // store unable to write, the seal is refused as well.
  std::string reply = c.bob.seal(c.b(), "reply");
  EXPECT_EQ(c.alice.open(c.a(), reply), ok_open("reply", "bob"));
  refused = c.alice.text("crypto_seal_message", json::dump(args));
  EXPECT_EQ(refused.rfind("ERR:local store error: ", 0), 0u) << refused;
  EXPECT_EQ(c.alice.state.store->sessions.at(c.a()).send_n, 0u);

  fs::remove(sessions);
  fs::rename(c.alice.root() / "sessions.away", sessions);
  std::string m0 = c.alice.seal(c.a(), "first");
  EXPECT_EQ(base64_decode(m0)->at(3), 0);  // still message number 0
  EXPECT_EQ(c.bob.open(c.b(), m0), ok_open("first", "alice"));
}

TEST(SessionFlow, TrustOnFirstUseAndIdentityChanges) {
  Conversation c;
  ASSERT_TRUE(
      c.bob.call("crypto_generate_opk_batch", R"({"request":{"handle":"id_local","count":1}})")
          .ok());
  json::Ordered bundle = c.bob.bundle();
  EXPECT_EQ(c.alice.call("crypto_establish_session", json::dump(initiator_request(c.bob, bundle)))
                .value()["tofuStatus"],
            "trusted");

  // Bob's identity is replaced: alice is told and nothing is pinned silently.
  Party bob2("bob", "b-dev2");
  json::Ordered bundle2 = bob2.bundle();
  std::string changed =
      c.alice.text("crypto_establish_session", json::dump(initiator_request(bob2, bundle2)));
  std::string old_key = c.bob.identity["identityPublicB64"],
              new_key = bob2.identity["identityPublicB64"];
  EXPECT_EQ(changed, "ERR:IDENTITY_KEY_CHANGED|bob|" + old_key + "|" + new_key);

  // Accepting is for the key that was shown; a third key is a new change, not an acceptance.
  Party bob3("bob", "b-dev3");
  json::Ordered accept = {{"acceptIdentityChange", true}};
  EXPECT_EQ(c.alice.text("crypto_establish_session",
                         json::dump(initiator_request(bob3, bob3.bundle(), accept))),
            "ERR:IDENTITY_KEY_CHANGED|bob|" + old_key + "|" +
                bob3.identity["identityPublicB64"].get<std::string>());
  std::string pending = c.alice.lookup("bob");
  EXPECT_NE(pending.find("\"pendingIdentityPublicB64\":\"" +
                         bob3.identity["identityPublicB64"].get<std::string>()),
            std::string::npos);
  json::Ordered accepted = c.alice
                               .call("crypto_establish_session",
                                     json::dump(initiator_request(bob3, bob3.bundle(), accept)))
                               .value();
  EXPECT_EQ(accepted["tofuStatus"],
            "accepted:" + bob3.identity["identityPublicB64"].get<std::string>());
}

TEST(SessionFlow, OpeningReportsChangedThenBlockedUntilAccepted) {
  Conversation c;
  const std::string first = c.alice.seal(c.a(), "first");
  ASSERT_EQ(c.bob.open(c.b(), first), ok_open("first", "alice"));
  std::string bound = c.alice.identity["identityPublicB64"];
  PublicKey other{};
  other.fill(0x42);
  const std::string other_b64 = base64_encode(other);
  ASSERT_TRUE(
      c.bob
          .call("crypto_peer_identity_trust",
                json::dump(json::Ordered{
                    {"request", {{"peerUserId", "alice"}, {"identityPublicB64", other_b64}}}}))
          .ok());
  std::string m1 = c.alice.seal(c.a(), "second");
  const std::string keys =
      R"(","storedIdentityPublicB64":")" + other_b64 + R"(","newIdentityPublicB64":")" + bound;
  EXPECT_EQ(c.bob.open(c.b(), m1),
            R"({"status":"identity_changed","plaintext":null,"peerUserId":"alice)" + keys + "\"}");
  EXPECT_EQ(c.bob.open(c.b(), m1),
            R"({"status":"blocked","plaintext":null,"peerUserId":"alice)" + keys + "\"}");
  // A message opened before is not answered again while the peer's identity is in question.
  EXPECT_EQ(c.bob.open(c.b(), first),
            R"({"status":"blocked","plaintext":null,"peerUserId":"alice)" + keys + "\"}");
  // Rejecting the change clears the pending key: the same message is a change again, then
  // blocked; crypto_decrypt reports both as code lines.
  ASSERT_TRUE(c.bob.call("crypto_peer_identity_reject_change", R"({"peerUserId":"alice"})").ok());
  const std::string decrypt_m1 =
      json::dump(json::Ordered{{"sessionHandle", c.b()}, {"ciphertextB64", m1}});
  EXPECT_EQ(c.bob.text("crypto_decrypt", decrypt_m1),
            "ERR:IDENTITY_KEY_CHANGED|alice|" + other_b64 + "|" + bound);
  EXPECT_EQ(c.bob.text("crypto_decrypt", decrypt_m1), "ERR:OPEN_BLOCKED|alice");
  // Naming another peer in the request does not move the check to that peer's record.
  EXPECT_EQ(c.bob.open(c.b(), m1, {{"peerUserId", "mallory"}}),
            R"({"status":"blocked","plaintext":null,"peerUserId":"alice)" + keys + "\"}");
  EXPECT_EQ(c.bob.open(c.b(), m1, {{"claimedIdentityPublicB64", other_b64}}),
            "ERR:claimed identity does not match session-bound peer identity");
  ASSERT_TRUE(c.bob.call("crypto_peer_identity_accept_change", R"({"peerUserId":"alice"})").ok());
  EXPECT_EQ(c.bob.open(c.b(), m1, {{"claimedIdentityPublicB64", bound}}),
            ok_open("second", "alice"));
}

TEST(SessionFlow, EstablishmentErrors) {
  Party alice("alice", "a-dev");
  Party bob("bob", "b-dev");
  json::Ordered bundle = bob.bundle();
  PublicKey low_order{};  // the all-zero point has small order
  auto establish = [&](json::Ordered request) {
    return alice.text("crypto_establish_session", json::dump(request));
  };
  auto with = [&](const std::string& key, json::Ordered value) {
    json::Ordered r = initiator_request(bob, bundle);
    r["request"]["remoteBundle"][key] = value;
    return r;
  };
  json::Ordered no_peer = initiator_request(bob, bundle);
  no_peer["request"]["peerUserId"] = "";
  EXPECT_EQ(establish(no_peer), "ERR:peer user id required for identity trust");
  EXPECT_EQ(establish(with("identityPublicB64", base64_encode(low_order))),
            "ERR:invalid public key");
  EXPECT_EQ(establish(with("identityPublicB64", base64_encode(std::string(31, 'x')))),
            "ERR:invalid public key");
  EXPECT_EQ(establish(with("signedPrekeyPublicB64", base64_encode(std::string(31, 'x')))),
            "ERR:invalid public key");
  EXPECT_EQ(alice.lookup("bob"),
            R"({"status":"unknown","record":null})");  // nothing undecodable was pinned
  EXPECT_EQ(establish(with("oneTimePrekeyPublicB64", nullptr)), "ERR:invalid public key");
  json::Ordered wrong_identity = initiator_request(bob, bundle);
  wrong_identity["request"]["localHandle"] = "nobody";
  EXPECT_EQ(establish(wrong_identity), "ERR:identity not found: nobody");

  json::Ordered responder = responder_request(bob, {{"ephemeralPublicB64", nullptr}}, bundle);
  EXPECT_EQ(alice.text("crypto_establish_session", json::dump(responder)),
            "ERR:invalid public key");

  crypto::CryptoState closed;
  EXPECT_EQ(
      json::dump(tessarin::testing::run_pairwise_command(
                     "crypto_establish_session", closed,
                     testing::args_of("t", "{\"request\":" + json::dump(no_peer["request"]) + "}"))
                     .error()),
      "\"local store not initialized\"");
}

TEST(SessionFlow, SealWithoutStoreAndOpenNeedsOne) {
  crypto::CryptoState memory_only;
  EXPECT_EQ(tessarin::testing::run_pairwise_command(
                "crypto_seal_message", memory_only,
                testing::args_of("t", R"({"request":{"sessionHandle":"s","plaintext":"x"}})"))
                .error(),
            "session not found: s");
  EXPECT_EQ(tessarin::testing::run_pairwise_command(
                "crypto_open_message", memory_only,
                testing::args_of("t", R"({"request":{"sessionHandle":"s","ciphertextB64":""}})"))
                .error(),
            "local store not initialized");
  Conversation c;
  EXPECT_EQ(c.bob.open("sess_unknown", "AAAA"), "ERR:session has no bound peer identity");
}

}  // namespace
}  // namespace tessarin::pairwise
