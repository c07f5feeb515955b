/*
 * Follows a sender key distribution from the group's owner to a member. A create call takes a copy
 * of the owner's chain under a handle, a seal call puts it into a pairwise message for one target,
 * and a process call opens that message and applies the payload to the receiver's group.
 * Distribution runs these commands between two peers, DistributionAtCommit looks at when the files
 * appear, and Apply calls apply_skdm directly with chosen fields. The last test covers the
 * payload's JSON text alone.
 */
#include <gtest/gtest.h>

#include "common/base64.h"
#include "group/membership.h"
#include "group/secret_text.h"
#include "group/skdm_apply.h"
#include "pairwise/session_file.h"
#include "store/sealed_file.h"
#include "unit/group/group_test_support.h"

namespace tessarin::group {
namespace {

using json::Ordered;
using testing::Peer;

Ordered create_args(std::vector<std::string> targets, const std::string& conversation = "g") {
  return {{"request", {{"conversationId", conversation}, {"targetUserIds", targets}}}};
}
Ordered seal_args(const std::string& handle, const std::string& session,
                  const std::string& target) {
  return {
      {"request", {{"skdmHandle", handle}, {"sessionHandle", session}, {"targetUserId", target}}}};
}
Ordered process_args(const std::string& session, const std::string& ciphertext,
                     const std::string& conversation = "g") {
  return {{"request",
           {{"conversationId", conversation},
            {"sessionHandle", session},
            {"ciphertextB64", ciphertext}}}};
}

// alice owns a chain in group "g"; bob is her member; each holds a pairwise session to the other.
struct Distribution : ::testing::Test {
  // Peers and not plain members, because a pairwise session needs an identity on both sides.
  Peer alice{"alice"};
  Peer bob{"bob"};
  std::string to_bob;    // alice's session handle to bob
  std::string to_alice;  // bob's session handle to alice
  void SetUp() override {
    // The two handles name the two ends of one pairwise session, with alice as initiator: what is
    // sealed with to_bob opens with to_alice. The groups below get no initial epoch and start at
    // 1, as the expected answers show.
    std::tie(to_bob, to_alice) = connect(alice, bob);
    alice.init("g", {"bob"});
    bob.init("g", {"alice"});
  }
  // For creates that must succeed. A refusal would make ok() fail the test, so tests of refusals
  // call text() instead.
  std::string create(std::vector<std::string> targets) {
    return alice.ok("crypto_group_create_skdm_for_targets",
                    create_args(std::move(targets)))["skdmHandle"];
  }
  // Makes a new pairwise message at each call, even for the same handle. The tests seal afresh for
  // each message they open or process.
  std::string seal(const std::string& handle) {
    return alice.ok("crypto_group_seal_skdm", seal_args(handle, to_bob, "bob"))["ciphertextB64"];
  }
  // What the pairwise message carries, opened as a plain pairwise message.
  std::string carried(const std::string& ciphertext) {
    // Uses the ordinary message command, which hands out the plaintext without applying it, so the
    // payload can be compared while bob's group stays as it is.
    Ordered opened =
        bob.ok("crypto_open_message",
               {{"request", {{"sessionHandle", to_alice}, {"ciphertextB64", ciphertext}}}});
    return opened["plaintext"];
  }
  // Reads the live session in memory, not its file, and holds the session mutex until the value is
  // copied out. The handle must exist, as at() throws for an unknown one.
  std::uint32_t send_counter(Peer& p, const std::string& handle) {
    NamedLock lock(p.state.store->session_mutex);
    return p.state.store->sessions.at(handle).send_n;
  }
};

TEST_F(Distribution, CreateSealProcessThenMessagesOpen) {
  // Bob is named twice but appears once in the answer, so repeated targets are merged.
  Ordered created = alice.ok("crypto_group_create_skdm_for_targets", create_args({"bob", "bob"}));
  const std::string handle = created["skdmHandle"];
  // The prefix "skdm_" has 5 characters and a UUID in text form 36, which makes 41. The version
  // digit is at index 14 of the UUID, so at 5 + 14 = 19 here.
  EXPECT_EQ(handle.size(), 41u);
  EXPECT_EQ(handle.rfind("skdm_", 0), 0u);
  EXPECT_EQ(handle[19], '4');  // version-4 UUID
  EXPECT_EQ(json::dump(created),
            R"({"skdmHandle":")" + handle +
                R"(","groupEpoch":1,"conversationId":"g","targetUserIds":["bob"]})");

  // The same handle seals twice, both times the same payload.
  GroupState owner = alice.stored("g");
  // Taken from the stored group state, so the payload is compared with the owner's real chain and
  // not with something the create call answered.
  const std::string key =
      base64_encode(std::span<const std::uint8_t>(owner.own->chain_key.data(), 32));
  const std::string expected_payload =
      R"({"v":1,"type":"skdm","conversationId":"g","groupEpoch":1,)"
      R"("senderUserId":"alice","chainKeyB64":")" +
      key + R"(","chainN":0})";
  Ordered sealed = alice.ok("crypto_group_seal_skdm", seal_args(handle, to_bob, "bob"));
  EXPECT_EQ(sealed["groupEpoch"], 1);
  EXPECT_EQ(sealed["conversationId"], "g");
  EXPECT_EQ(sealed["targetUserId"], "bob");
  // This first message is opened only to look at it. Bob's group learns the chain from the second
  // one, sealed from the same handle just below.
  EXPECT_EQ(carried(sealed["ciphertextB64"]), expected_payload);
  EXPECT_EQ(bob.text("crypto_group_process_skdm_sealed", process_args(to_alice, seal(handle))),
            R"({"ok":true,"groupEpoch":1,"senderUserId":"alice","epochAdopted":false})");

  // Has to come after the process call, since bob cannot open a group message from alice before he
  // holds her chain. It also comes before the last check, which shows that the handle's copy still
  // says chainN 0 once alice has sent something.
  const std::string message =
      alice.ok("crypto_group_encrypt",
               {{"request", {{"conversationId", "g"}, {"plaintext", "hi all"}}}})["ciphertextB64"];
  Ordered opened =
      bob.ok("crypto_group_decrypt",
             {{"request",
               {{"conversationId", "g"}, {"senderUserId", "alice"}, {"ciphertextB64", message}}}});
  EXPECT_EQ(opened["status"], "ok");
  EXPECT_EQ(opened["plaintext"], "hi all");

  // A handle keeps the chain as it was when it was made.
  EXPECT_EQ(carried(seal(handle)), expected_payload);
}

// A distribution that commits once for many members: the initiator's new session, its first
// peer record and the seal's advanced session wait for the store's commit (nothing of them on
// disk before it, so nothing sealed may leave before it); the commit makes them durable. A
// responder's set-up is durable at once whatever it asks (its one-time prekey is spent).
TEST(DistributionAtCommit, SetUpAndSealWaitForOneCommit) {
  Peer alice("alice");
  Peer bob("bob");
  // (a durable write, as the group's own state is, commits whatever waits before it)
  alice.init("g", {"bob"});
  bob.init("g", {"alice"});
  // Exported once and used by both sides: alice starts the session from it, and bob's request
  // further down names the one-time prekey from this same bundle. A second export in between could
  // leave the two sides with different prekeys.
  json::Ordered bundle = tessarin::testing::run_pairwise_command(
                             "crypto_export_public_bundle", bob.state,
                             tessarin::testing::args_of("test", R"({"handle":"id_local"})"))
                             .value();
  Ordered made = alice.ok("crypto_establish_session", {{"request",
                                                        {{"localHandle", "id_local"},
                                                         {"remoteBundle", bundle},
                                                         {"initiator", true},
                                                         {"peerUserId", "bob"},
                                                         {"peerDeviceId", "dev"},
                                                         {"writeAtCommit", true}}}});
  // The session is usable through its handle at once, although neither of the two files below
  // exists yet.
  const std::string to_bob = made["sessionHandle"];
  const auto session_file = alice.root() / "sessions" / "bob__dev.blob";
  const auto peers_file = alice.root() / "peers.enc";
  EXPECT_FALSE(std::filesystem::exists(session_file));
  EXPECT_FALSE(std::filesystem::exists(peers_file));

  // Bob answers with the values alice's set-up produced. Her identity, her ephemeral key and the
  // one-time prekey have their own fields, so the bundle here can hold "-" for both of its keys.
  Ordered answered =
      bob.ok("crypto_establish_session",
             {{"request",
               {{"localHandle", "id_local"},
                {"remoteBundle", {{"identityPublicB64", "-"}, {"signedPrekeyPublicB64", "-"}}},
                {"initiator", false},
                {"remoteIdentityPublicB64", alice.identity["identityPublicB64"]},
                {"remoteEkPublicB64", made["ephemeralPublicB64"]},
                {"remoteOpkPublicB64", bundle["oneTimePrekeyPublicB64"]},
                {"peerUserId", "alice"},
                {"peerDeviceId", "dev"},
                {"writeAtCommit", true}}}});
  EXPECT_TRUE(std::filesystem::exists(bob.root() / "sessions" / "alice__dev.blob"));

  const std::string handle =
      alice.ok("crypto_group_create_skdm_for_targets", create_args({"bob"}))["skdmHandle"];
  // The flag is added by hand, as seal_args builds a request without it and the other tests rely
  // on seals that are written straight away.
  Ordered request = seal_args(handle, to_bob, "bob");
  request["request"]["writeAtCommit"] = true;
  const std::string sealed = alice.ok("crypto_group_seal_skdm", request)["ciphertextB64"];
  // Neither the create nor the seal has written the waiting session, so the ciphertext exists in
  // memory before the session state that produced it is on disk.
  EXPECT_FALSE(std::filesystem::exists(session_file));

  // One commit brings out both files, the session and the peer record.
  alice.ok("local_store_commit", Ordered::object());
  ASSERT_TRUE(std::filesystem::exists(session_file));
  ASSERT_TRUE(std::filesystem::exists(peers_file));
  // Reads the record back from the disk instead of asking the live session, which would show the
  // counter as 1 even if the file held an older state.
  auto bytes = read_file_bytes(session_file);
  ASSERT_TRUE(bytes.ok());
  auto plain = store::open_store_file(*alice.state.local_store, *bytes);
  ASSERT_TRUE(plain.ok());
  auto restored = pairwise::parse_session_record(*plain);
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->session.send_n, 1u);  // the state after the seal, not the set-up's

  // The sealed text reaches bob only after the commit, which is the order a caller has to keep.
  Ordered processed =
      bob.ok("crypto_group_process_skdm_sealed", process_args(answered["sessionHandle"], sealed));
  EXPECT_EQ(processed["senderUserId"], "alice");
}

TEST_F(Distribution, CreateRefusals) {
  // An empty target list is an error, not a create for nobody.
  EXPECT_EQ(alice.text("crypto_group_create_skdm_for_targets", create_args({})),
            "ERR:local store error: target_user_ids required for SKDM create");
  // One bad target refuses the whole request: bob is fine in both of these calls, but alice
  // herself or the unaccepted eve beside him is enough. No handle is left over, as the empty
  // pending map below confirms.
  EXPECT_EQ(alice.text("crypto_group_create_skdm_for_targets", create_args({"bob", "alice"})),
            "ERR:local store error: cannot SKDM to self");
  EXPECT_EQ(alice.text("crypto_group_create_skdm_for_targets", create_args({"eve", "bob"})),
            "ERR:MEMBER_NOT_ACCEPTED|eve");
  EXPECT_EQ(alice.text("crypto_group_create_skdm_for_targets", create_args({"bob"}, "none")),
            "ERR:GROUP_NOT_INITIALIZED|none");
  EXPECT_TRUE(alice.state.pending_skdms.empty());
  // Two creates: two handles, each with the chain as it is (the chain does not move).
  const std::string first = create({"bob"});
  const std::string second = create({"bob"});
  ASSERT_NE(first, second);
  ASSERT_EQ(alice.state.pending_skdms.size(), 2u);
  EXPECT_EQ(alice.state.pending_skdms.at(first).chain_key_b64.str(),
            alice.state.pending_skdms.at(second).chain_key_b64.str());
  EXPECT_EQ(alice.state.pending_skdms.at(second).chain_n, 0u);
  EXPECT_EQ(alice.stored("g").own->n, 0u);
  // The group still loads but no longer has an own chain, so there is nothing to hand out. That
  // gives a different error from a group that does not exist.
  GroupState owner = alice.stored("g");
  owner.own.reset();
  alice.store_state(owner);
  EXPECT_EQ(alice.text("crypto_group_create_skdm_for_targets", create_args({"bob"})),
            "ERR:SENDER_KEY_NOT_FOUND");
}

TEST_F(Distribution, SealRefusalsAndAFailedWriteRollsTheSessionBack) {
  const std::string handle = create({"bob"});
  // The three refusals change one argument each, the handle, the target and then the session, so
  // each error belongs to just one of them.
  EXPECT_EQ(alice.text("crypto_group_seal_skdm", seal_args("skdm_x", to_bob, "bob")),
            "ERR:local store error: skdm handle not found: skdm_x");
  EXPECT_EQ(alice.text("crypto_group_seal_skdm", seal_args(handle, to_bob, "eve")),
            "ERR:MEMBER_NOT_ACCEPTED|eve");
  EXPECT_EQ(alice.text("crypto_group_seal_skdm", seal_args(handle, "sess_nobody", "bob")),
            "ERR:session not found: sess_nobody");

  const std::uint32_t before = send_counter(alice, to_bob);
  // With a plain file where the sessions folder was, the seal cannot write the advanced session.
  // The session in memory is not affected by losing its file.
  std::filesystem::remove_all(alice.root() / "sessions");
  ASSERT_TRUE(write_file_atomic(alice.root() / "sessions", std::string_view("in the way")).ok());
  EXPECT_EQ(alice.text("crypto_group_seal_skdm", seal_args(handle, to_bob, "bob"))
                .rfind("ERR:local store error: ", 0),
            0u);
  // Had the counter stayed advanced, it would count a message that was never handed out, and
  // memory would be ahead of what was saved.
  EXPECT_EQ(send_counter(alice, to_bob), before);
  // The folder must be back before the next seal, which writes the session there again.
  std::filesystem::remove(alice.root() / "sessions");
  std::filesystem::create_directory(alice.root() / "sessions");
  // The next message uses the counter the failed one would have used, and bob opens it.
  EXPECT_EQ(bob.text("crypto_group_process_skdm_sealed", process_args(to_alice, seal(handle))),
            R"({"ok":true,"groupEpoch":1,"senderUserId":"alice","epochAdopted":false})");
}

TEST_F(Distribution, ProcessRefusesPayloadsThatDoNotFitTheSession) {
  // Seals any text as an ordinary pairwise message. It opens correctly on bob's side, so a refusal
  // is about the payload inside and not about the encryption around it.
  auto sealed_text = [&](const std::string& payload) {
    return alice
        .ok("crypto_seal_message",
            {{"request", {{"sessionHandle", to_bob}, {"plaintext", payload}}}})["ciphertextB64"]
        .get<std::string>();
  };
  const std::string key = base64_encode(std::string(32, 'k'));
  // Well formed apart from the two arguments, which makes payload("g", "alice") the acceptable
  // one; further down it is spoiled by a single trailing character.
  auto payload = [&](const std::string& conversation, const std::string& sender) {
    return R"({"v":1,"type":"skdm","conversationId":")" + conversation +
           R"(","groupEpoch":1,"senderUserId":")" + sender + R"(","chainKeyB64":")" + key +
           R"(","chainN":0})";
  };
  const std::string before = bob.file_bytes(bob.group_file("g"));
  // In order: another conversation, a sender who is not the session's peer, missing fields, text
  // that is not JSON, and a good payload with something after it. They share one error, so the
  // answer does not tell them apart.
  for (const std::string& text :
       {payload("other", "alice"), payload("g", "mallory"), std::string("{}"),
        std::string("not json"), payload("g", "alice") + "x"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(
        bob.text("crypto_group_process_skdm_sealed", process_args(to_alice, sealed_text(text))),
        "ERR:invalid sender key distribution message");
  }
  // Refused payloads leave both the group file and the member list alone; mallory must not become
  // accepted through a payload that only claims the name.
  EXPECT_EQ(bob.file_bytes(bob.group_file("g")), before);
  EXPECT_FALSE(is_accepted_member(*bob.state.local_store, "g", "mallory"));
  // This text fails as a pairwise message, before there is a payload to judge, so the error is a
  // different one.
  EXPECT_EQ(bob.text("crypto_group_process_skdm_sealed", process_args(to_alice, "!!")),
            "ERR:decrypt failed");
  // The payload says g while the call asks for "none". The mismatch is reported, not the missing
  // group.
  EXPECT_EQ(bob.text("crypto_group_process_skdm_sealed",
                     process_args(to_alice, sealed_text(payload("g", "alice")), "none")),
            "ERR:invalid sender key distribution message");
}

TEST_F(Distribution, ProcessThroughAChangedIdentityLeavesTheGroupAlone) {
  {
    // Changes the identity on record for alice behind the session's back, so the session and the
    // peer record no longer agree. The inner block releases the mutex before the commands below
    // run.
    NamedLock lock(bob.state.local_store_mutex);
    bob.state.local_store->peers.at("alice").identity_public_b64 =
        base64_encode(std::string(32, 'z'));
  }
  const std::string before = bob.file_bytes(bob.group_file("g"));
  // The error carries two keys: first the one on record, which is the 'z' key planted above, then
  // alice's real one from her identity.
  const std::string answer =
      bob.text("crypto_group_process_skdm_sealed", process_args(to_alice, seal(create({"bob"}))));
  EXPECT_EQ(answer.rfind("ERR:IDENTITY_KEY_CHANGED|alice|" + base64_encode(std::string(32, 'z')) +
                             "|" + alice.identity["identityPublicB64"].get<std::string>(),
                         0),
            0u)
      << answer;
  // The first attempt leaves alice blocked, so a fresh message is now refused with a shorter error
  // that no longer compares keys. Neither attempt may touch the group file.
  EXPECT_EQ(
      bob.text("crypto_group_process_skdm_sealed", process_args(to_alice, seal(create({"bob"})))),
      "ERR:OPEN_BLOCKED|alice");
  EXPECT_EQ(bob.file_bytes(bob.group_file("g")), before);
}

// apply_skdm on bob's group (epoch 5, his own user "bob") with payloads of chosen fields.
struct Apply : ::testing::Test {
  testing::Member bob{"bob"};
  // Starting at epoch 5 leaves room on both sides, so tests can send an older epoch such as 4 and
  // newer ones such as 7.
  void SetUp() override { bob.init("g", {}, 5); }
  // The version and type are left at the struct's defaults, which apply_skdm accepts. Tests for
  // other values change those fields afterwards.
  SkdmPayload payload(std::uint64_t epoch, std::uint32_t n, std::string sender = "alice",
                      std::string key = base64_encode(std::string(32, 'k'))) {
    SkdmPayload p;
    p.conversation_id = "g";
    p.group_epoch = epoch;
    p.sender_user_id = std::move(sender);
    p.chain_key_b64 = SecureString(std::move(key));
    p.chain_n = n;
    return p;
  }
  // Packs the outcome into one text: "alice 7 adopted" means sender alice, epoch 7 in the answer,
  // and the group moved to it; "kept" means the epoch did not change.
  std::string apply(const SkdmPayload& p) {
    auto applied = apply_skdm(bob.state, bob.credentials, "g", p);
    if (!applied.ok()) return "ERR:" + applied.error().command_text();
    return applied->sender_user_id + " " + std::to_string(applied->group_epoch) + " " +
           (applied->epoch_adopted ? "adopted" : "kept");
  }
};

TEST_F(Apply, NewerEpochReplacesEveryChain) {
  GroupState state = bob.stored("g");
  // A chain from epoch 5 that must not survive the move to 7. Afterwards alice's new chain is the
  // only remote one.
  state.remotes["dave"].n = 4;
  bob.store_state(state);
  const Key32 own_before = state.own->chain_key;
  EXPECT_EQ(apply(payload(7, 3)), "alice 7 adopted");
  GroupState after = bob.stored("g");
  EXPECT_EQ(after.group_epoch, 7u);
  ASSERT_EQ(after.remotes.size(), 1u);
  EXPECT_EQ(after.remotes["alice"].n, 3u);
  EXPECT_EQ(after.remotes["alice"].chain_key.bytes[0], 'k');
  // Bob's own chain is replaced as well. He has to distribute it again, since members holding his
  // old key cannot follow the new one.
  EXPECT_EQ(after.own->n, 0u);
  EXPECT_FALSE(after.own->chain_key == own_before);
  EXPECT_TRUE(is_accepted_member(*bob.state.local_store, "g", "alice"));
  // From the local user itself: the epoch is adopted, no chain is stored, nobody is accepted.
  EXPECT_EQ(apply(payload(8, 0, "bob")), "bob 8 adopted");
  EXPECT_TRUE(bob.stored("g").remotes.empty());
  EXPECT_EQ(bob.stored("g").group_epoch, 8u);
}

TEST_F(Apply, SameEpochNeverMovesAChainBack) {
  // Sets the starting point for the cases: alice's chain with key 'a' at position 10.
  ASSERT_EQ(apply(payload(5, 10, "alice", base64_encode(std::string(32, 'a')))), "alice 5 kept");
  // Each case sends key 'b'. At 9, behind the held 10, the payload is ignored but the answer is
  // still ok. At 10 the key is replaced and the position stays; at 11 both are taken. So a chain
  // is accepted from the held position onwards.
  struct Case {
    std::uint32_t n;
    char held_key;
    std::uint32_t held_n;
  } cases[] = {{9, 'a', 10}, {10, 'b', 10}, {11, 'b', 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(apply(payload(5, c.n, "alice", base64_encode(std::string(32, 'b')))), "alice 5 kept");
    GroupState state = bob.stored("g");
    EXPECT_EQ(state.remotes["alice"].n, c.held_n);
    EXPECT_EQ(state.remotes["alice"].chain_key.bytes[0], c.held_key);
    // Puts the chain back to 'a' at 10, so that no case builds on the one before. Restoring the
    // first key byte is enough, because the checks look at no other byte.
    state.remotes["alice"].n = 10;
    state.remotes["alice"].chain_key.bytes[0] = 'a';
    bob.store_state(state);
  }
}

TEST_F(Apply, RefusedPayloadsChangeNothing) {
  const std::string before = bob.file_bytes(bob.group_file("g"));
  // Each of these three payloads is acceptable but for one field, so the refusal can be traced to
  // that field.
  SkdmPayload v2 = payload(5, 0);
  v2.v = 2;
  SkdmPayload other_type = payload(5, 0);
  other_type.type = "SKDM";
  SkdmPayload other_conversation = payload(5, 0);
  other_conversation.conversation_id = "h";
  // The 31-byte key comes with epoch 9, newer than the group's 5: the bad key must be found before
  // the new epoch is saved. The empty sender is refused by the membership rule, and the group file
  // must be unchanged then too.
  struct Case {
    const char* what;
    SkdmPayload p;
    std::string error;
  } cases[] = {
      {"older epoch", payload(4, 0), "ERR:EPOCH_MISMATCH|5|4"},
      {"31-byte key, newer epoch", payload(9, 0, "alice", base64_encode(std::string(31, 'k'))),
       "ERR:invalid sender key distribution message"},
      {"33-byte key", payload(5, 0, "alice", base64_encode(std::string(33, 'k'))),
       "ERR:invalid sender key distribution message"},
      {"version 2", v2, "ERR:invalid sender key distribution message"},
      {"type", other_type, "ERR:invalid sender key distribution message"},
      {"conversation", other_conversation, "ERR:invalid sender key distribution message"},
      {"empty sender", payload(5, 0, ""),
       "ERR:local store error: conversation_id and user_id required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(apply(c.p), c.error);
    // Compared after every case and not just once at the end, so a failure names the payload that
    // changed the file.
    EXPECT_EQ(bob.file_bytes(bob.group_file("g")), before);
  }
  EXPECT_EQ(bob.stored("g").group_epoch, 5u);
  EXPECT_FALSE(is_accepted_member(*bob.state.local_store, "g", "alice"));
  // The payload names g here too, but apply_skdm reports the missing group, so called directly it
  // looks for the group before it compares conversation ids.
  auto missing = apply_skdm(bob.state, bob.credentials, "none", payload(5, 0));
  EXPECT_EQ(missing.error().command_text(), "GROUP_NOT_INITIALIZED|none");
}

TEST(SkdmPayloadText, ReadsWhatItWritesAndRefusesTheRest) {
  SkdmPayload p;
  // The values are chosen for their edges: a quote in the id, the largest 64-bit epoch and 32-bit
  // position, and a sender with a two-byte UTF-8 letter, a newline, a control byte and a
  // backslash. In the expected text the letter stays as it is, while the other three are escaped.
  p.conversation_id = "g\"1";
  p.group_epoch = 18446744073709551615ull;
  p.sender_user_id = "\xC3\xA9\n\x01\\";
  p.chain_key_b64 = SecureString(base64_encode(std::string(32, 'k')));
  p.chain_n = 4294967295u;
  SecureBytes text = skdm_payload_json(p);
  const std::string json_text(text.begin(), text.end());
  EXPECT_EQ(json_text,
            R"({"v":1,"type":"skdm","conversationId":"g\"1","groupEpoch":18446744073709551615,)"
            "\"senderUserId\":\"\xC3\xA9\\n\\u0001\\\\\",\"chainKeyB64\":\"" +
                p.chain_key_b64.str() + R"(","chainN":4294967295})");
  auto back = read_skdm_payload(json_text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->conversation_id, p.conversation_id);
  EXPECT_EQ(back->chain_n, p.chain_n);
  EXPECT_EQ(back->sender_user_id, p.sender_user_id);
  // A key text from a peer is written back escaped, never as raw JSON.
  p.chain_key_b64 = SecureString("a\"b\r");
  // The key text here is not base64 and is read back unchanged, so the reader does not decode it.
  // Judging the key is left to apply_skdm.
  auto escaped = read_skdm_payload(text_of(skdm_payload_json(p)));
  ASSERT_TRUE(escaped.ok());
  EXPECT_EQ(escaped->chain_key_b64.str(), "a\"b\r");
  // In order: missing fields, a trailing comma, text cut off after 20 characters, a repeated
  // field, a negative epoch, and a position of 2^32, one more than 32 bits hold.
  for (
      const std::string& bad : std::vector<std::string>{
          R"({"v":1})", json_text + ",", json_text.substr(0, 20),
          R"({"v":1,"v":1,"type":"skdm","conversationId":"g","groupEpoch":1,"senderUserId":"a","chainKeyB64":"","chainN":0})",
          R"({"v":1,"type":"skdm","conversationId":"g","groupEpoch":-1,"senderUserId":"a","chainKeyB64":"","chainN":0})",
          R"({"v":1,"type":"skdm","conversationId":"g","groupEpoch":1,"senderUserId":"a","chainKeyB64":"","chainN":4294967296})"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(read_skdm_payload(bad).error().command_text(),
              "invalid sender key distribution message");
  }
  // The reader checks form only. Spaces around the object, an unknown field, version 7, type "t"
  // and an empty key all pass here; the version and type are refused later by apply_skdm, as the
  // test of refused payloads shows.
  EXPECT_TRUE(
      read_skdm_payload(R"( {"x":[{}],"v":7,"type":"t","conversationId":"g","groupEpoch":1,)"
                        R"("senderUserId":"a","chainKeyB64":"","chainN":0} )")
          .ok());
}

}  // namespace
}  // namespace tessarin::group
