/*
 * Drives the crypto_group commands by name with JSON arguments and compares the exact answer or
 * error text. Most tests work through a Member, whose init creates a group and whose stored and
 * store_state read and replace the saved state between commands, to set up cases such as a missing
 * own chain. Two records are watched apart: the group file, holding epoch and sender chains, and
 * the accepted-member list, since a command may change one and leave the other. Steps inside a
 * test build on each other, so an expected epoch or member list depends on the calls before it.
 */
#include <gtest/gtest.h>

#include "group/membership.h"
#include "unit/group/group_test_support.h"

namespace tessarin::group {
namespace {

using json::Ordered;
using testing::Member;

// Flat arguments, as get_state, reset_epoch and wipe_local read them.
Ordered conv(const std::string& id) {
  return {{"conversationId", id}};
}
// Goes in flat for unaccept_member and assert_skdm_target, but accept_member needs it wrapped by
// request().
Ordered conv_user(const std::string& id, const std::string& user) {
  return {{"conversationId", id}, {"userId", user}};
}
Ordered request(Ordered fields) {
  return {{"request", std::move(fields)}};
}

TEST(GroupCommands, EveryCommandNeedsTheStore) {
  // Default-constructed, so no local store is open and well-formed calls stop at the store check.
  crypto::CryptoState closed;
  platform::MemoryCredentialStore credentials;
  auto args = [](const char* json_text) { return tessarin::testing::args_of("t", json_text); };
  // These arguments have to be complete, because an argument error would win over the store error
  // expected below.
  const char* init =
      R"({"request":{"conversationId":"g","localUserId":"u","initialMemberIds":[]}})";
  EXPECT_EQ(
      tessarin::testing::run_engine_command("crypto_group_init", closed, credentials, args(init))
          .error(),
      "local store not initialized");
  EXPECT_EQ(tessarin::testing::run_engine_command("crypto_group_get_state", closed, credentials,
                                                  args(R"({"conversationId":"g"})"))
                .error(),
            "local store not initialized");
  EXPECT_EQ(
      tessarin::testing::run_engine_command("crypto_group_assert_skdm_target", closed, credentials,
                                            args(R"({"conversationId":"g","userId":"u"})"))
          .error(),
      "local store not initialized");
  EXPECT_EQ(tessarin::testing::run_engine_command("crypto_group_list_local_ids", closed,
                                                  credentials, args("{}"))
                .error(),
            "local store not initialized");
  // Argument problems come first, from the argument reader.
  EXPECT_EQ(tessarin::testing::run_engine_command("crypto_group_get_state", closed, credentials,
                                                  args("{}"))
                .error()
                .rfind("invalid args `conversationId`", 0),
            0u);
}

TEST(GroupCommands, InitCreatesTheGroupWithItsMembers) {
  Member m("carol");
  // The repeated "bob" counts once, the local user joins although the list lacks her, and the
  // answer is sorted. Without a requested epoch the group starts at 1.
  EXPECT_EQ(
      json::dump(m.init("g", {"bob", "alice", "bob"})),
      R"({"conversationId":"g","groupEpoch":1,"localUserId":"carol","hasOwnSenderKey":true,)"
      R"("acceptedMemberIds":["alice","bob","carol"],"remoteSenderIds":[],"ownKeyJustMinted":true,)"
      R"("remoteCount":0})");
  // An empty id passes the argument reader, being a present string, and is refused by the
  // command's own check.
  EXPECT_EQ(m.text("crypto_group_init", request({{"conversationId", ""},
                                                 {"localUserId", "carol"},
                                                 {"initialMemberIds", Ordered::array()}})),
            "ERR:local store error: conversation_id and local_user_id required");
  // The third argument is the requested epoch: 0 is raised to 1, while 7 is taken as it is.
  EXPECT_EQ(m.init("zero", {}, 0)["groupEpoch"], 1);
  EXPECT_EQ(m.init("seven", {}, 7)["groupEpoch"], 7);
  // Called again: members are added, the epoch and the chain stay, nothing is written.
  const std::string file = m.file_bytes(m.group_file("seven"));
  // Asks for epoch 9, but the stored 7 wins. The member list has its own record, so dave can join
  // while the group file keeps the same bytes.
  Ordered again = m.init("seven", {"dave"}, 9);
  EXPECT_EQ(again["groupEpoch"], 7);
  EXPECT_EQ(again["ownKeyJustMinted"], false);
  EXPECT_EQ(again["acceptedMemberIds"], Ordered({"carol", "dave"}));
  EXPECT_EQ(m.file_bytes(m.group_file("seven")), file);
}

TEST(GroupCommands, InitRemintsAMissingOwnChain) {
  Member m("carol");
  m.init("g");
  GroupState state = m.stored("g");
  // Dropping the chain from the saved state makes the next init mint one. The changed user id
  // shows whether the answer uses the saved id or the one in the request.
  state.own.reset();
  state.local_user_id = "stored-user";
  m.store_state(state);
  ::testing::internal::CaptureStderr();
  Ordered answer = m.init("g");
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "[tessarin:group] conv=g own sender key RE-MINTED \xE2\x80\x94 SKDM required (not a silent "
      "restore)\n");
  // The flag tells the caller that the chain is new, so members need it sent to them again.
  EXPECT_EQ(answer["ownKeyJustMinted"], true);
  EXPECT_EQ(answer["hasOwnSenderKey"], true);
  EXPECT_EQ(answer["localUserId"], "stored-user");
  // Read back from the store: the new chain was saved, not only reported.
  EXPECT_TRUE(m.stored("g").own.has_value());

  // The id in the line is cut to 8 bytes without splitting a character.
  const std::string id = "abcdefg\xC3\xA9xyz";  // bytes 8 and 9 are one character
  m.init(id);
  state = m.stored(id);
  state.own.reset();
  m.store_state(state);
  ::testing::internal::CaptureStderr();
  m.init(id);
  // Eight bytes would end after \xC3, half of the two-byte character, so the cut falls back to
  // seven: "abcdefg". rfind(text, 0) == 0 tests for a prefix.
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("[tessarin:group] conv=abcdefg own", 0),
            0u);
}

TEST(GroupCommands, InitOnAnUnloadableFileChangesNothing) {
  Member m("carol");
  // Plain text where a sealed blob belongs, so opening it fails at the authenticated decryption,
  // reported as "aead".
  ASSERT_TRUE(
      write_file_atomic(m.group_file("g"), std::string_view("not sealed at all, 32 bytes+++"))
          .ok());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(m.text("crypto_group_init", request({{"conversationId", "g"},
                                                 {"localUserId", "carol"},
                                                 {"initialMemberIds", {"bob"}}})),
            "ERR:GROUP_BLOB_UNLOADABLE|g:aead");
  ::testing::internal::GetCapturedStderr();
  // A file that can't be opened is kept rather than replaced by a fresh group, which would lose
  // its chains.
  EXPECT_EQ(m.file_bytes(m.group_file("g")), "not sealed at all, 32 bytes+++");
  // Neither bob nor the local user is listed, so the load has to succeed before the member list is
  // touched.
  EXPECT_TRUE(accepted_members(*m.state.local_store, "g").empty());
}

TEST(GroupCommands, AcceptingAndRemovingMembersResetsTheEpoch) {
  Member m("carol");
  m.init("g", {}, 4);
  GroupState state = m.stored("g");
  // Gives the group a remote chain, so that clearing the chains on acceptance can be seen.
  state.remotes["bob"].n = 3;
  m.store_state(state);

  Ordered accept = request(conv_user("g", "dave"));
  // A new member moves the epoch from 4 to 5 and drops the remote chains; own key stays present.
  EXPECT_EQ(
      m.text("crypto_group_accept_member", accept),
      R"({"newlyAccepted":true,"groupEpoch":5,"epochReset":true,"acceptedMemberIds":["carol","dave"],)"
      R"("hasOwnSenderKey":true})");
  EXPECT_TRUE(m.stored("g").remotes.empty());
  // Accepting dave again is a no-op: still epoch 5 and no reset, so a repeated call costs no new
  // keys.
  EXPECT_EQ(
      m.text("crypto_group_accept_member", accept),
      R"({"newlyAccepted":false,"groupEpoch":5,"epochReset":false,"acceptedMemberIds":["carol","dave"],)"
      R"("hasOwnSenderKey":true})");
  EXPECT_EQ(m.text("crypto_group_accept_member", request(conv_user("g", ""))),
            "ERR:local store error: conversation_id and user_id required");

  EXPECT_EQ(
      m.text("crypto_group_unaccept_member", conv_user("g", "nobody")),
      R"({"removed":false,"groupEpoch":5,"epochReset":false,"acceptedMemberIds":["carol","dave"]})");
  // Only a real removal resets: "nobody" left the epoch at 5, dave takes it to 6.
  EXPECT_EQ(m.text("crypto_group_unaccept_member", conv_user("g", "dave")),
            R"({"removed":true,"groupEpoch":6,"epochReset":true,"acceptedMemberIds":["carol"]})");
  EXPECT_EQ(m.stored("g").group_epoch, 6u);
  // Here the empty id is reported as a bad path component, unlike the "required" text of
  // accept_member.
  EXPECT_EQ(m.text("crypto_group_unaccept_member", conv_user("", "x")),
            "ERR:local store error: empty path component");
}

TEST(GroupCommands, MembershipChangesStayWhenTheGroupIsMissing) {
  Member m("carol");
  // The list is changed before the group is loaded, and the error doesn't undo it: bob stays
  // accepted here, and stays removed after the unaccept below.
  EXPECT_EQ(m.text("crypto_group_accept_member", request(conv_user("g", "bob"))),
            "ERR:GROUP_NOT_INITIALIZED|g");
  EXPECT_TRUE(is_accepted_member(*m.state.local_store, "g", "bob"));
  EXPECT_EQ(m.text("crypto_group_unaccept_member", conv_user("g", "bob")),
            "ERR:GROUP_NOT_INITIALIZED|g");
  EXPECT_FALSE(is_accepted_member(*m.state.local_store, "g", "bob"));
  // Soft acceptance checks the group first and accepts nobody.
  EXPECT_EQ(m.text("crypto_group_soft_accept_members",
                   request({{"conversationId", "g"}, {"userIds", {"bob"}}})),
            "ERR:GROUP_NOT_INITIALIZED|g");
  EXPECT_FALSE(is_accepted_member(*m.state.local_store, "g", "bob"));
}

TEST(GroupCommands, SoftAcceptanceLeavesTheKeysAlone) {
  Member m("carol");
  m.init("g", {"dave"}, 3);
  const std::string file = m.file_bytes(m.group_file("g"));
  // With the list's file deleted, any write of the list would bring it back. Accepting dave, who
  // is already listed, must not.
  std::filesystem::remove(m.root() / "membership.enc");
  EXPECT_EQ(m.text("crypto_group_soft_accept_members",
                   request({{"conversationId", "g"}, {"userIds", {"dave"}}})),
            R"({"groupEpoch":3,"acceptedMemberIds":["carol","dave"],"newlyAcceptedCount":0})");
  EXPECT_FALSE(std::filesystem::exists(m.root() / "membership.enc"));
  // Only alice is new: her repeat, the empty id and dave add nothing, so the count is 1.
  EXPECT_EQ(
      m.text("crypto_group_soft_accept_members",
             request({{"conversationId", "g"}, {"userIds", {"alice", "alice", "", "dave"}}})),
      R"({"groupEpoch":3,"acceptedMemberIds":["alice","carol","dave"],"newlyAcceptedCount":1})");
  // Unlike accept_member, this adds a member without a new epoch or any write to the group file.
  EXPECT_EQ(m.file_bytes(m.group_file("g")), file);
  EXPECT_EQ(m.text("crypto_group_soft_accept_members",
                   request({{"conversationId", ""}, {"userIds", Ordered::array()}})),
            "ERR:local store error: conversation_id required");
}

TEST(GroupCommands, TargetsAndTheirCheck) {
  Member m("carol");
  m.init("g", {"zed", "bob", "alice"});
  // The local user is left out of her own targets, and a null exclusion list excludes nobody.
  EXPECT_EQ(m.text("crypto_group_list_skdm_targets",
                   request({{"conversationId", "g"}, {"excludeUserIds", nullptr}})),
            R"({"userIds":["alice","bob","zed"],"groupEpoch":1})");
  EXPECT_EQ(m.text("crypto_group_list_skdm_targets",
                   request({{"conversationId", "g"}, {"excludeUserIds", {"bob", "carol"}}})),
            R"({"userIds":["alice","zed"],"groupEpoch":1})");
  // Needs the group, since the answer carries its epoch. Leaving excludeUserIds out is no argument
  // error.
  EXPECT_EQ(m.text("crypto_group_list_skdm_targets", request(conv("none"))),
            "ERR:GROUP_NOT_INITIALIZED|none");

  // Success has no value, which dumps as "null".
  EXPECT_EQ(m.text("crypto_group_assert_skdm_target", conv_user("g", "bob")), "null");
  // There is no group "other" either, yet the error is about the member, because only the list is
  // consulted.
  EXPECT_EQ(m.text("crypto_group_assert_skdm_target", conv_user("other", "bob")),
            "ERR:MEMBER_NOT_ACCEPTED|bob");
  // No group state is needed, only the list.
  ASSERT_TRUE(accept_group_member(*m.state.local_store, "listed-only", "bob").ok());
  EXPECT_EQ(m.text("crypto_group_assert_skdm_target", conv_user("listed-only", "bob")), "null");
}

TEST(GroupCommands, ResetGetWipeAndList) {
  Member m("carol");
  EXPECT_EQ(m.text("crypto_group_list_local_ids", Ordered::object()), "[]");
  m.init("a.b", {"bob"});
  m.init("z");
  GroupState state = m.stored("z");
  // At the highest epoch a reset can't count up: the number stays, while the own key is still
  // replaced and the remote chains are cleared.
  state.group_epoch = kMaxEpoch;
  state.remotes["bob"].n = 1;
  m.store_state(state);
  Ordered reset = m.ok("crypto_group_reset_epoch", conv("z"));
  EXPECT_EQ(reset["groupEpoch"], kMaxEpoch);
  EXPECT_EQ(reset["ownKeyJustMinted"], true);
  EXPECT_EQ(reset["remoteCount"], 0);
  // The flag belongs to the answer of the call that minted the key; a later read reports false.
  EXPECT_EQ(m.ok("crypto_group_get_state", conv("z"))["ownKeyJustMinted"], false);

  // Three stray entries: an empty name before ".blob" and a ".blob.bak" ending are skipped, but
  // the directory "dir.blob" is listed, as names alone decide.
  ASSERT_TRUE(write_file_atomic(m.root() / "groups" / ".blob", std::string_view("x")).ok());
  ASSERT_TRUE(write_file_atomic(m.root() / "groups" / "n.blob.bak", std::string_view("x")).ok());
  std::filesystem::create_directory(m.root() / "groups" / "dir.blob");
  // Ids come back in their file form, so "a.b" appears as "a_b".
  EXPECT_EQ(m.text("crypto_group_list_local_ids", Ordered::object()), R"(["a_b","dir","z"])");

  // a_b names the file of a.b: it neither takes that state over nor deletes it.
  ::testing::internal::CaptureStderr();
  const std::string collides = "conversation a_b collides with another id under the same file name";
  EXPECT_EQ(m.text("crypto_group_wipe_local", conv("a_b")), "ERR:local store error: " + collides);
  EXPECT_EQ(m.text("crypto_group_init", request({{"conversationId", "a_b"},
                                                 {"localUserId", "carol"},
                                                 {"initialMemberIds", Ordered::array()}})),
            "ERR:GROUP_BLOB_UNLOADABLE|a_b:state:local store error: " + collides);
  // The saved state still names "a.b" as its owner, so both refused commands left it in place.
  EXPECT_EQ(m.stored("a.b").conversation_id, "a.b");
  ::testing::internal::GetCapturedStderr();

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(m.text("crypto_group_wipe_local", conv("a.b")),
            R"({"conversationId":"a.b","deletedBlob":true,"clearedMembership":true})");
  // Wiping again succeeds with both flags false, so a caller may repeat it.
  EXPECT_EQ(m.text("crypto_group_wipe_local", conv("a.b")),
            R"({"conversationId":"a.b","deletedBlob":false,"clearedMembership":false})");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tessarin] group a.b wiped locally (blob=true membership=true)\n"
            "[tessarin] group a.b wiped locally (blob=false membership=false)\n");
  EXPECT_EQ(m.text("crypto_group_get_state", conv("a.b")), "ERR:GROUP_NOT_INITIALIZED|a.b");
  EXPECT_EQ(m.text("crypto_group_wipe_local", conv("")),
            "ERR:local store error: conversation_id required");

  // A missing directory counts as no groups, not as an error.
  std::filesystem::remove_all(m.root() / "groups");
  EXPECT_EQ(m.text("crypto_group_list_local_ids", Ordered::object()), "[]");
}

}  // namespace
}  // namespace tessarin::group
