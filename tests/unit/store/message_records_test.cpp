/*
 * Drives the message commands against an open store and compares their answers as text. The
 * Messages helper turns ids, times and limits into JSON requests, sends them through the store's
 * command rows and folds each answer into one string. Most tests put records and then list them,
 * so the put, list and newest commands are checked against one another. Others go beneath the
 * commands, sealing files straight into a conversation's folder or dropping the open store before
 * they ask again.
 */
#include "store/message_records.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/atomic_file.h"
#include "platform/credentials/memory_credential_store.h"
#include "store/command_rows.h"
#include "store/sealed_file.h"
#include "support/command_rows_run.h"
#include "unit/pairwise/pairwise_test_support.h"

namespace tessarin::store {
namespace {

namespace fs = std::filesystem;
using testing::OpenEngine;

// The base supplies the engine state and the root folder; records put through one instance stay
// visible to its later calls, so tests that need an empty store build a new one.
struct Messages : OpenEngine {
  platform::MemoryCredentialStore credentials;
  CommandAnswer run(std::string_view name, const CommandArgs& args) {
    auto env = testing::engine_env(state, credentials);
    return testing::run_row(name, env, args, command_rows<decltype(env)>());
  }
  // Ids and conversation are pasted into the JSON unescaped, so they must not hold quotes or
  // backslashes. A non-empty extra has to begin with a comma, as it follows the payload field.
  // Success gives the dumped answer, "null" for a put, and failure gives ERR: plus the error text,
  // so one string comparison covers both.
  std::string put(const std::string& id, const std::string& conversation, std::int64_t ts,
                  const std::string& extra = "") {
    std::string request = "{\"request\":{\"id\":\"" + id + "\",\"conversationId\":\"" +
                          conversation + "\",\"serverTs\":" + std::to_string(ts) +
                          ",\"sendState\":\"sent\",\"payload\":\"p-" + id + "\"" + extra + "}}";
    auto answer = run("local_store_put_message", testing::args_of("t", request));
    return answer.ok() ? json::dump(answer.value()) : "ERR:" + answer.error();
  }
  std::string list(const std::string& conversation) {
    auto answer =
        run("local_store_list_messages",
            testing::args_of("t", json::dump(json::Ordered{{"conversationId", conversation}})));
    return answer.ok() ? json::dump(answer.value()) : "ERR:" + answer.error();
  }
  // Each id is followed by a space, the last one too, so ids a and c give "a c " and an empty
  // listing gives an empty string.
  std::string ids(const std::string& conversation) {
    auto answer =
        run("local_store_list_messages",
            testing::args_of("t", json::dump(json::Ordered{{"conversationId", conversation}})));
    if (!answer.ok()) return "ERR:" + answer.error();
    std::string out;
    for (const auto& item : answer.value()) out += item["id"].get<std::string>() + " ";
    return out;
  }
  // The limit is raw JSON text, which lets a test send -1, 1.5 or a quoted "3" as well as valid
  // numbers. The arguments carry the real command name here because the expected refusal of a bad
  // limit quotes it.
  std::string newest(const std::string& conversation, const std::string& limit) {
    auto answer = run(
        "local_store_list_newest_messages",
        testing::args_of("local_store_list_newest_messages",
                         "{\"conversationId\":\"" + conversation + "\",\"limit\":" + limit + "}"));
    return answer.ok() ? json::dump(answer.value()) : "ERR:" + answer.error();
  }
  std::string conversations() {
    return json::dump(run("local_store_list_conversations", testing::args_of("t", "{}")).value());
  }
};

TEST(MessageRecords, PutListAndOrder) {
  Messages m;
  EXPECT_EQ(m.conversations(), "[]");
  EXPECT_EQ(m.list("never"), "[]");
  EXPECT_EQ(m.put("b", "conv", 5), "null");
  EXPECT_EQ(m.put("a", "conv", -3, ",\"peerUserId\":null"), "null");
  EXPECT_EQ(m.put("c", "conv", 5, ",\"peerUserId\":\"u1\""), "null");
  EXPECT_EQ(m.put("b", "conv", 9), "null");  // replaces the first "b"
  std::string listed = m.list("conv");
  // Order follows serverTs, not the order of the puts: a at -3, c at 5, then b, whose second put
  // moved it from 5 to 9.
  EXPECT_EQ(m.ids("conv"), "a c b ");
  EXPECT_NE(
      listed.find(
          R"({"id":"a","conversationId":"conv","serverTs":-3,"sendState":"sent","peerUserId":null,"payload":"p-a"})"),
      std::string::npos);
  EXPECT_NE(listed.find("\"peerUserId\":\"u1\""), std::string::npos);

  EXPECT_EQ(m.put("x", "", 1), "ERR:local store error: empty path component");
  // The limit is inclusive: 201 bytes are refused, while the 200 put below are stored.
  EXPECT_EQ(m.put(std::string(201, 'i'), "conv", 1),
            "ERR:local store error: path component too long");
  EXPECT_EQ(m.put(std::string(200, 'i'), "conv", 1), "null");
  EXPECT_EQ(m.list(""), "ERR:local store error: empty path component");
}

// Conversation ids that share a folder name keep their records apart.
TEST(MessageRecords, CollidingConversationIdsDoNotMix) {
  // All three conversation ids become the folder a_b, and the conversation list reports that one
  // folder name. The message ids differ, so each record has a file of its own there, and listing
  // has to pick records by the conversation id stored inside them.
  Messages m;
  m.put("m1", "a.b", 1);
  m.put("m2", "a_b", 2);
  m.put("m3", "a:b", 3);
  EXPECT_EQ(m.conversations(), "[\"a_b\"]");
  EXPECT_EQ(m.ids("a.b"), "m1 ");
  EXPECT_EQ(m.ids("a_b"), "m2 ");
  EXPECT_EQ(m.ids("a:b"), "m3 ");
}

// A put whose ids name the file of a record stored under other ids is refused and changes
// nothing; the same ids replace their record as before.
TEST(MessageRecords, IdsSharingAFileNameAreRefused) {
  // In the third case both ids differ but still lead to the same file, c_3 and m_1, and the answer
  // names the conversation rather than the message. The last case repeats the same ids, so it
  // replaces the record and answers null.
  struct Case {
    const char* first_id;
    const char* first_conversation;
    const char* second_id;
    const char* second_conversation;
    const char* answer;
  } cases[] = {
      {"m.1", "c", "m_1", "c",
       "ERR:local store error: message m_1 collides with another id under the same file name"},
      {"m1", "c.2", "m1", "c_2",
       "ERR:local store error: conversation c_2 collides with another id under the same file "
       "name"},
      {"m 1", "c:3", "m.1", "c/3",
       "ERR:local store error: conversation c/3 collides with another id under the same file "
       "name"},
      {"m.1", "c", "m.1", "c", "null"},
  };
  for (const auto& c : cases) {
    Messages m;
    ASSERT_EQ(m.put(c.first_id, c.first_conversation, 1), "null");
    EXPECT_EQ(m.put(c.second_id, c.second_conversation, 2), c.answer) << c.second_id;
    EXPECT_EQ(m.ids(c.first_conversation), std::string(c.first_id) + " ") << c.first_id;
    // The second put carries time 2, so finding 2 proves the record was replaced and finding 1
    // proves that a refused put left the first one untouched.
    const std::string kept_ts = std::string(c.answer) == "null" ? "2" : "1";
    EXPECT_NE(m.list(c.first_conversation).find("\"serverTs\":" + kept_ts), std::string::npos);
  }
}

TEST(MessageRecords, UnreadableAndForeignFilesAreLeftOut) {
  Messages m;
  m.put("good", "c", 1);
  fs::path folder = m.root() / "messages" / "c";
  const LocalStore& local = *m.state.local_store;
  // Writes a properly sealed file under any name, bypassing the put command, so that a file is
  // left out for its name, contents or key and not for a broken seal.
  auto seal = [&](const std::string& name, const std::string& text, const LocalStore& with) {
    auto sealed = seal_store_file(with, crypto::as_bytes(text));
    ASSERT_TRUE(write_file_atomic(folder / name, *sealed).ok());
  };
  auto record = [](const std::string& id, const std::string& payload_b64) {
    return "{\"meta\":{\"id\":\"" + id +
           "\",\"conversationId\":\"c\",\"serverTs\":2,\"sendState\":\"s\"},\"payloadB64\":\"" +
           payload_b64 + "\"}";
  };
  seal("two.ext.blob", record("two-ext", "cA=="), local);  // last extension is blob: read
  // The extension is matched by case, so BLOB does not count. In the next two, the last extension
  // is old, and a name that is only .blob has no extension at all by std::filesystem's rules.
  seal("caps.BLOB", record("caps", "cA=="), local);
  seal("after.blob.old", record("after", "cA=="), local);
  seal(".blob", record("dotonly", "cA=="), local);
  fs::create_directory(folder / "dir.blob");
  // The record is whole except for its base64, which lacks the == padding; that alone leaves it
  // out. The next two have valid base64 but a missing sendState and a repeated id key.
  seal("nopad.blob", record("nopad", "cA"), local);
  seal("nostate.blob",
       "{\"meta\":{\"id\":\"x\",\"conversationId\":\"c\",\"serverTs\":2},\"payloadB64\":\"\"}",
       local);
  seal("dup.blob",
       "{\"meta\":{\"id\":\"d\",\"id\":\"d\",\"conversationId\":\"c\",\"serverTs\":2,\"sendState\":"
       "\"s\"},\"payloadB64\":\"\"}",
       local);
  // Same store apart from a new random key, so this file is well formed but cannot be opened with
  // the local key.
  LocalStore foreign = local;
  foreign.dek = crypto::random_key();
  seal("foreign.blob", record("foreign", "cA=="), foreign);
  std::string bytes_record = record("bytes", "/4FB");  // ff 81 41: not UTF-8
  // Both texts are 12 characters long. Moving this record to time 3 places it after two-ext, which
  // has time 2, so the expected order does not rest on a tie.
  bytes_record.replace(bytes_record.find("\"serverTs\":2"), 12, "\"serverTs\":3");
  seal("bytes.blob", bytes_record, local);
  ASSERT_TRUE(write_file_atomic(folder / "short.blob", std::string_view("TSN1")).ok());

  EXPECT_EQ(m.ids("c"), "good two-ext bytes ");
  std::string listed = m.list("c");
  // The bytes ff and 81 each become one U+FFFD replacement character, and 41 stays A. The literal
  // is split before the A because a hex escape would otherwise take it as another digit.
  EXPECT_NE(listed.find("\"payload\":\"\xEF\xBF\xBD\xEF\xBF\xBD"
                        "A\""),
            std::string::npos)
      << listed;
}

// The newest records are the end of the whole listing, byte for byte, in the same order; equal
// times keep the listing's order, as in the whole listing.
TEST(MessageRecords, NewestRecordsAreTheEndOfTheListing) {
  // By time the listing runs b, a, c, then d and e, which tie at 4, then f. A limit of 3 therefore
  // has to return the tied pair and f in the order the whole listing gives them.
  Messages m;
  for (const auto& [id, ts] : std::vector<std::pair<std::string, std::int64_t>>{
           {"d", 4}, {"a", 1}, {"e", 4}, {"c", 3}, {"b", -2}, {"f", 9}})
    ASSERT_EQ(m.put(id, "conv", ts), "null");
  auto whole = json::parse(m.list("conv"));
  ASSERT_TRUE(whole.ok());
  ASSERT_EQ(whole->items.size(), 6u);
  // Expected text is cut from the whole listing, using the ordered JSON type so that keys keep
  // their places and the dumps can be compared byte for byte. The count must not exceed the six
  // records, as the subtraction is unsigned.
  auto tail = [&](std::size_t count) {
    json::Ordered out = json::Ordered::array();
    auto listed = json::Ordered::parse(m.list("conv"));
    for (std::size_t i = listed.size() - count; i < listed.size(); ++i) out.push_back(listed[i]);
    return json::dump(out);
  };
  struct Case {
    std::string limit;
    std::string expected;
  };
  // A limit above the number of records returns them all, up to 4294967295, the largest unsigned
  // 32-bit value; one more is refused below.
  for (const Case& c : std::vector<Case>{{"0", "[]"},
                                         {"1", tail(1)},
                                         {"3", tail(3)},
                                         {"6", m.list("conv")},
                                         {"4294967295", m.list("conv")}}) {
    EXPECT_EQ(m.newest("conv", c.limit), c.expected) << "limit " << c.limit;
  }
  EXPECT_EQ(m.newest("never", "5"), "[]");
  EXPECT_EQ(m.newest("", "5"), "ERR:local store error: empty path component");
  // Only the start of the refusal is compared, since searching backwards from position 0 can match
  // nowhere else; the reason after the colon is left open.
  for (const char* limit : {"-1", "1.5", "4294967296", "\"3\""})
    EXPECT_EQ(m.newest("conv", limit)
                  .rfind("ERR:invalid args `limit` for command "
                         "`local_store_list_newest_messages`: ",
                         0),
              0u)
        << limit;
}

TEST(MessageRecords, NoStoreOpen) {
  Messages m;
  m.state.local_store.reset();
  // The empty conversation id would be refused too, so this answer shows that the missing store is
  // reported first.
  EXPECT_EQ(m.put("x", "", 1), "ERR:local store not initialized");
  EXPECT_EQ(m.list("c"), "ERR:local store not initialized");
  EXPECT_EQ(m.newest("c", "5"), "ERR:local store not initialized");
}

}  // namespace
}  // namespace tessarin::store
