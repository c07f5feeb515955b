/*
 * Checks how a group's state goes to its sealed file and comes back. The fixture's member has its
 * own open store; helpers seal chosen JSON text straight into a group file, or open a stored file
 * to text, so the tests see both sides of load_group_state and save_group_state. Records go
 * through three stages, the seal, the JSON and the state rules, and a refusal names the stage and
 * leaves the file alone. Later tests cover file names shared by two ids, failing saves and failing
 * credential stores. The epoch reset at the end works on a state in memory only.
 */
#include "group/group_state_file.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "group/sender_chain.h"
#include "store/sealed_file.h"
#include "unit/group/group_test_support.h"

namespace tessarin::group {
namespace {

using testing::Member;

const std::string kKeyA = std::string(43, 'A') + "=";  // 32 zero bytes
// Its first byte, 'b', differs from the first byte of kKeyA, so a test can tell from one byte
// which of two chains was kept.
const std::string kKeyB = base64_encode(std::string(32, 'b'));

// gtest builds a new fixture for each test, so files and the credential store's counters do not
// carry over from one test to the next.
struct GroupFiles : ::testing::Test {
  Member m;
  // Goes round save_group_state, so a test can plant records the saver would not write, but seals
  // with the member's own store so the loader gets past the seal. An ASSERT that fails here ends
  // only this helper, not the calling test.
  void write_record(const std::string& component, const std::string& json_text) {
    auto sealed = store::seal_store_file(*m.state.local_store, crypto::as_bytes(json_text));
    ASSERT_TRUE(sealed.ok());
    ASSERT_TRUE(write_file_atomic(m.group_file(component), *sealed).ok());
  }
  // Gives the exact JSON text in the file. Failures become marker texts instead of stopping the
  // test, so a comparison then shows whether the file was unreadable or did not open with this
  // store's key.
  std::string stored_record(const std::string& component) {
    auto bytes = read_file_bytes(m.group_file(component));
    if (!bytes.ok()) return "<none>";
    auto plain = store::open_store_file(*m.state.local_store, *bytes);
    return plain.ok() ? std::string(plain->begin(), plain->end()) : "<sealed otherwise>";
  }
  // Success becomes "<loaded>", which matches no expected error, so a record that loads by mistake
  // fails the comparison with a readable text.
  std::string load_error(const std::string& id) {
    auto loaded = load_group_state(*m.state.local_store, id);
    return loaded.ok() ? "<loaded>" : loaded.error().command_text();
  }
};

// The opening part has no closing brace, so fields must be empty or start with a comma: record("")
// is a complete minimal record, and record(",\"ownN\":4") adds one field to it.
std::string record(const std::string& fields) {
  return R"({"v":1,"conversationId":"g","groupEpoch":3,"localUserId":"carol")" + fields + "}";
}

// The stored text is compared whole, so field order, spacing and the null group key are all fixed
// by this test. A changed writer shows up here even when the loader still reads its output.
TEST_F(GroupFiles, SavedStateIsTheCompactRecordAndLoadsBack) {
  GroupState state;
  state.conversation_id = "g";
  state.local_user_id = "carol";
  state.group_epoch = 3;
  state.own.emplace();
  state.own->n = 7;
  state.remotes["zed"].n = 2;
  state.remotes["Bob"].n = 5;  // upper case sorts first byte-wise
  // Only the first byte is set, so the expected key1 is one byte of value 1 followed by 31 zero
  // bytes. The other chains keep the key they were made with.
  state.remotes["bob"].chain_key.bytes[0] = 1;
  m.store_state(state);
  const std::string key0 = base64_encode(std::string(32, '\0'));
  const std::string key1 = base64_encode(std::string(1, '\1') + std::string(31, '\0'));
  EXPECT_EQ(
      stored_record("g"),
      R"({"v":1,"conversationId":"g","groupEpoch":3,"localUserId":"carol","ownChainKeyB64":")" +
          key0 + R"(","ownN":7,"remotes":[{"senderUserId":"Bob","chainKeyB64":")" + key0 +
          R"(","n":5},{"senderUserId":"bob","chainKeyB64":")" + key1 +
          R"(","n":0},{"senderUserId":"zed","chainKeyB64":")" + key0 +
          R"(","n":2}],"groupKeyB64":null})");
  GroupState back = m.stored("g");
  EXPECT_EQ(back.group_epoch, 3u);
  ASSERT_TRUE(back.own.has_value());
  EXPECT_EQ(back.own->n, 7u);
  ASSERT_EQ(back.remotes.size(), 3u);
  EXPECT_EQ(back.remotes["bob"].chain_key.bytes[0], 1);
  // Every verified save tells the credential store the store's key.
  EXPECT_EQ(m.credentials.sets, 1);
}

// Records that load, and what the next save writes back.
TEST_F(GroupFiles, LenientRecordsLoadAndAreSavedInTheCurrentForm) {
  // The last three fields are what must be in memory after loading. Epoch 0 is raised to 1, for
  // example, and an empty or null own key means no own chain, even where ownN says 4.
  struct Case {
    const char* what;
    std::string json_text;
    std::uint64_t epoch;
    bool own;
    std::size_t remotes;
  } cases[] = {
      {"version 2", R"({"v":2,"conversationId":"g","groupEpoch":3,"localUserId":"carol"})", 3,
       false, 0},
      {"epoch 0", R"({"v":1,"conversationId":"g","groupEpoch":0,"localUserId":"carol"})", 1, false,
       0},
      {"empty own key", record(R"(,"ownChainKeyB64":"","ownN":4)"), 3, false, 0},
      {"null own key, group key text", record(R"(,"ownChainKeyB64":null,"groupKeyB64":"anything")"),
       3, false, 0},
      {"own key", record(R"(,"ownChainKeyB64":")" + kKeyA + R"(","extra":[1,{"x":2}])"), 3, true,
       0},
      {"keys in any order", R"({"localUserId":"carol","groupEpoch":3,"v":1,"conversationId":"g"})",
       3, false, 0},
      {"sender twice: the later chain wins",
       record(R"(,"remotes":[{"senderUserId":"b","chainKeyB64":")" + kKeyA +
              R"(","n":1},{"n":9,"chainKeyB64":")" + kKeyB + R"(","senderUserId":"b"}])"),
       3, false, 1},
  };
  // Each case overwrites the same file, and the checks after the loop read what the last case left
  // there, so the sender-twice case has to stay at the end of the table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_record("g", c.json_text);
    GroupState state = m.stored("g");
    EXPECT_EQ(state.group_epoch, c.epoch);
    EXPECT_EQ(state.own.has_value(), c.own);
    EXPECT_EQ(state.remotes.size(), c.remotes);
    // Saves the loaded state unchanged, to see what the saver makes of it: version 1 and a null
    // group key, also for the case that came in as version 2 and the one that carried a group key
    // text.
    m.store_state(state);
    const std::string saved = stored_record("g");
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // rest of the record differs from case to case.
    EXPECT_EQ(
        saved.rfind(R"({"v":1,"conversationId":"g","groupEpoch":)" + std::to_string(c.epoch), 0),
        0u)
        << saved;
    EXPECT_NE(saved.find(R"("groupKeyB64":null})"), std::string::npos);
  }
  // The sender-twice record held n 1 with kKeyA, then n 9 with kKeyB. Finding both 9 and 'b' shows
  // that the later entry replaced the whole chain and not just one of its fields.
  GroupState last = m.stored("g");
  EXPECT_EQ(last.remotes["b"].n, 9u);
  EXPECT_EQ(last.remotes["b"].chain_key.bytes[0], 'b');
}

// Records that do not load: the error names the stage, and the file stays as it was.
TEST_F(GroupFiles, BrokenRecordsAreUnloadableAndKept) {
  // detail_prefix follows the error code, and is cut short after "g:json:" where the parser's own
  // words come next. The large epoch is 2^64, one more than 64 bits hold. In the non-canonical
  // key, 43 base64 digits carry 258 bits for 256 bits of key; ending in 'B' instead of 'A' sets
  // one of the two spare bits, which must be zero.
  struct Case {
    const char* what;
    std::string json_text;
    std::string detail_prefix;
  } cases[] = {
      {"no localUserId", R"({"v":1,"conversationId":"g","groupEpoch":3})",
       "g:json:missing field `localUserId`"},
      {"duplicate key", record(R"(,"ownN":1,"ownN":2)"), "g:json:duplicate field `ownN`"},
      {"epoch too large",
       R"({"v":1,"conversationId":"g","groupEpoch":18446744073709551616,"localUserId":"c"})",
       "g:json:"},
      {"not JSON", "{", "g:json:"},
      {"trailing data", record("") + " x", "g:json:"},
      {"version 3", R"({"v":3,"conversationId":"g","groupEpoch":3,"localUserId":"carol"})",
       "g:state:local store error: unsupported group state version"},
      {"own key of 31 bytes",
       record(R"(,"ownChainKeyB64":")" + base64_encode(std::string(31, 'k')) + "\""),
       "g:state:invalid sender key distribution message"},
      {"remote key not canonical",
       record(R"(,"remotes":[{"senderUserId":"b","chainKeyB64":")" + kKeyA.substr(0, 42) +
              "B=\",\"n\":0}]"),
       "g:state:invalid sender key distribution message"},
      {"another conversation's file",
       R"({"v":1,"conversationId":"other","groupEpoch":3,"localUserId":"carol"})",
       "g:state:local store error: conversation g collides with another id under the same file "
       "name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_record("g", c.json_text);
    // Taken before the load, so a loader that rewrote, moved or deleted the broken file would be
    // noticed below.
    const std::string before = m.file_bytes(m.group_file("g"));
    ::testing::internal::CaptureStderr();
    // The load runs alone between the start and end of the capture, so the log holds just what the
    // loader printed for this record.
    const std::string error = load_error("g");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.rfind("GROUP_BLOB_UNLOADABLE|" + c.detail_prefix, 0), 0u) << error;
    EXPECT_EQ(log.rfind("[tessarin:group] blob ", 0), 0u) << log;
    EXPECT_NE(log.find("path=" + m.group_file("g").string()), std::string::npos) << log;
    EXPECT_EQ(m.file_bytes(m.group_file("g")), before);
  }
}

TEST_F(GroupFiles, FileUnderAnotherKeyIsReportedAndKept) {
  // The copy differs from the member's store in its key alone, and the record sealed with it is a
  // good one. The refusal can therefore come only from opening the seal.
  store::LocalStore other = *m.state.local_store;
  other.dek = crypto::random_key();
  auto sealed = store::seal_store_file(other, crypto::as_bytes(record("")));
  ASSERT_TRUE(sealed.ok());
  ASSERT_TRUE(write_file_atomic(m.group_file("g"), *sealed).ok());
  ::testing::internal::CaptureStderr();
  // The detail stops at the stage name, with no further text as the json and state stages have.
  EXPECT_EQ(load_error("g"), "GROUP_BLOB_UNLOADABLE|g:aead");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tessarin:group] blob AEAD decrypt failed path=" + m.group_file("g").string() +
                " len=" + std::to_string(sealed->size()) +
                " (keeping file; likely DEK mismatch)\n");
  EXPECT_EQ(m.file_bytes(m.group_file("g")), std::string(sealed->begin(), sealed->end()));
}

TEST_F(GroupFiles, MissingAndRefusedIds) {
  const store::LocalStore& store = *m.state.local_store;
  // A group without a file is no error for load_group_state, which answers an empty optional.
  // require_group_state turns that same case into GROUP_NOT_INITIALIZED. An empty id or one of 201
  // characters is refused as a path component instead of being reported as absent.
  auto absent = load_group_state(store, "none");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
  EXPECT_EQ(require_group_state(store, "none").error().command_text(),
            "GROUP_NOT_INITIALIZED|none");
  EXPECT_EQ(require_group_state(store, "").error().command_text(),
            "local store error: empty path component");
  EXPECT_EQ(require_group_state(store, std::string(201, 'x')).error().command_text(),
            "local store error: path component too long");
}

// a.b and a_b share one file; the file belongs to the conversation that wrote it.
TEST_F(GroupFiles, CollidingIdsNeverShareAState) {
  GroupState state;
  state.conversation_id = "a_b";
  state.local_user_id = "carol";
  m.store_state(state);
  EXPECT_EQ(m.stored("a_b").conversation_id, "a_b");
  ::testing::internal::CaptureStderr();
  // The name for a.b leads to the file of a_b, which opens and parses well. The refusal comes from
  // comparing the conversation id inside the record with the one asked for, hence the state stage.
  EXPECT_EQ(load_error("a.b"),
            "GROUP_BLOB_UNLOADABLE|a.b:state:local store error: conversation a.b collides with "
            "another id under the same file name");
  ::testing::internal::GetCapturedStderr();
}

TEST_F(GroupFiles, CredentialStoreFailureDoesNotFailTheSave) {
  // The key cannot be handed to the credential store, but the save still answers ok. Loading the
  // state afterwards proves that the file was really written.
  m.credentials.set_error = "locked";
  GroupState state;
  state.conversation_id = "g";
  state.local_user_id = "carol";
  EXPECT_TRUE(
      save_group_state(*m.state.local_store, state, store::dek_keyring(m.state, m.credentials))
          .ok());
  EXPECT_EQ(m.stored("g").local_user_id, "carol");
}

TEST_F(GroupFiles, SaveFailureKeepsTheOldFile) {
  GroupState state;
  state.conversation_id = "g";
  state.local_user_id = "carol";
  m.store_state(state);
  const std::string before = m.file_bytes(m.group_file("g"));
  // The file's folder cannot take the temporary file: a plain file stands in its way.
  std::filesystem::rename(m.root() / "groups", m.root() / "groups.away");
  ASSERT_TRUE(write_file_atomic(m.root() / "groups", std::string_view("x")).ok());
  // Called directly because store_state asserts success, and here the error itself is wanted.
  auto saved =
      save_group_state(*m.state.local_store, state, store::dek_keyring(m.state, m.credentials));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().command_text().rfind("local store error: ", 0), 0u);
  // The plain file has to go first, as a folder cannot be renamed onto it. With the folder back,
  // the old state can be compared byte for byte.
  std::filesystem::remove(m.root() / "groups");
  std::filesystem::rename(m.root() / "groups.away", m.root() / "groups");
  EXPECT_EQ(m.file_bytes(m.group_file("g")), before);
}

TEST(GroupStateRules, EpochResetSaturatesAndReplacesEveryChain) {
  GroupState state;
  state.group_epoch = kMaxEpoch;
  state.own.emplace();
  state.own->n = 9;
  state.remotes["b"].n = 3;
  // A copy, because the reset overwrites the chain in place. The own chain must come back with a
  // different key and n at 0, while the remote chains are dropped.
  const Key32 old_own = state.own->chain_key;
  reset_group_epoch(state);
  EXPECT_EQ(state.group_epoch, kMaxEpoch);
  EXPECT_TRUE(state.remotes.empty());
  ASSERT_TRUE(state.own.has_value());
  EXPECT_EQ(state.own->n, 0u);
  EXPECT_FALSE(state.own->chain_key == old_own);
  // The ordinary step, 4 to 5, shows that the unchanged epoch above comes from the upper limit and
  // not from a reset that leaves epochs alone.
  state.group_epoch = 4;
  reset_group_epoch(state);
  EXPECT_EQ(state.group_epoch, 5u);
}

}  // namespace
}  // namespace tessarin::group
