/*
 * Checks how a pairwise session becomes text, then a sealed file, and a session in memory again.
 * The first tests work on strings alone: they write a session with the serializers, alter the text
 * and compare what the quick readers and the JSON readers make of it. The later ones use an engine
 * with two separate holders of state: the in-memory store filled by put_session, and the local
 * store whose folder persist_session writes and restore_sessions reads. A session has to be put in
 * memory before it can be persisted, and a restore empties memory first, so what is found
 * afterwards came from the files. Resetting the local store halfway through a test leaves memory
 * intact and shows what each operation does without files.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/atomic_file.h"
#include "common/base64.h"
#include "crypto/session_ids.h"
#include "pairwise/session_file.h"
#include "pairwise/session_file_compact.h"
#include "pairwise/session_flush.h"
#include "pairwise/session_persistence.h"
#include "pairwise/session_registry.h"
#include "store/sealed_file.h"
#include "support/crypto_commands.h"
#include "unit/pairwise/pairwise_test_support.h"

namespace tessarin::pairwise {

using crypto::as_bytes;
using crypto::make_persist_key;
using crypto::PairwiseSession;
using crypto::PublicKey;
using crypto::random_key;
using crypto::session_handle_for;
using crypto::SessionMeta;

namespace {

using testing::OpenEngine;
using testing::run;
namespace fs = std::filesystem;

// The two chain keys get different byte runs so that a reader which swapped them would be noticed:
// seed 9 gives 9 to 40 for sending and 27 to 58 for receiving. The same seed gives the same
// session, so a test can build the expected value afresh instead of keeping a copy.
PairwiseSession sample_session(std::uint8_t seed, bool bound = true) {
  PairwiseSession s;
  for (int i = 0; i < 32; ++i) {
    s.send_chain_key.bytes[i] = static_cast<std::uint8_t>(seed + i);
    s.recv_chain_key.bytes[i] = static_cast<std::uint8_t>(seed * 3 + i);
  }
  s.send_n = 7;
  // The largest 32-bit value, so a reader or writer that passes the counter through a signed or
  // narrower type fails the round trip.
  s.recv_n = 4294967295u;
  if (bound) {
    PublicKey peer{};
    peer.fill(seed);
    s.peer_identity = peer;
  }
  return s;
}

// The persist key is derived from the peer and device rather than passed in, because a restore
// takes a record only when this key fits its file name.
SessionMeta meta_for(const std::string& peer, const std::optional<std::string>& device) {
  return SessionMeta{peer, device, "id_local", make_persist_key(peer, device)};
}

// A persist key keeps the ids as they are, joined by two underscores, and a missing device and an
// empty one both become "default". The handle is "sess_" plus that key with characters such as the
// dot, the slash and non-ASCII ones replaced, while the hyphen stays. In the last case the
// two-byte and the three-byte character each turn into a single underscore, so replacement goes by
// character and not by byte.
TEST(SessionIds, HandleAndPersistKeyRules) {
  struct Case {
    std::string peer;
    std::optional<std::string> device;
    std::string persist_key;
    std::string handle;
  } cases[] = {
      {"u.1", "d/1", "u.1__d/1", "sess_u_1__d_1"},
      {"bob", std::nullopt, "bob__default", "sess_bob__default"},
      {"bob", "", "bob__default", "sess_bob__default"},
      {"\xC3\xA9ve-2", "\xE2\x82\xAC", "\xC3\xA9ve-2__\xE2\x82\xAC",
       "sess__ve-2___"},  // one "_" per character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_persist_key(c.peer, c.device), c.persist_key);
    EXPECT_EQ(session_handle_for(c.persist_key), c.handle);
  }
}

TEST(SessionFile, StateRoundTripsAndRejectsMalformedKeys) {
  PairwiseSession s = sample_session(9);
  SecureString text = serialize_session_state(s);
  auto back = parse_session_state(as_bytes(text.str()));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->send_chain_key == s.send_chain_key);
  EXPECT_TRUE(back->recv_chain_key == s.recv_chain_key);
  EXPECT_EQ(back->send_n, 7u);
  EXPECT_EQ(back->recv_n, 4294967295u);
  EXPECT_EQ(back->peer_identity, s.peer_identity);
  EXPECT_FALSE(
      parse_session_state(as_bytes(serialize_session_state(sample_session(1, false)).str()))
          ->peer_identity.has_value());

  // Each variant below differs from the good text in one place, so a rejection can be put down to
  // that change alone.
  std::string good = text.str();
  auto first_array_end = good.find(']');
  std::string too_short = good;
  // Cuts from the last comma before the bracket up to the bracket, which drops the final element
  // and leaves 31 of 32.
  too_short.erase(good.rfind(',', first_array_end),
                  first_array_end - good.rfind(',', first_array_end));
  std::string too_long = good;
  too_long.insert(first_array_end, ",1");
  std::string above_byte = good;
  // With seed 9 the first element is the single digit 9, so replacing one character turns it into
  // 256, one more than a byte holds.
  above_byte.replace(good.find('[') + 1, 1, "256");
  std::string without_recv_n = good;
  auto recv = good.find(",\"recv_n\"");
  // Removes the text from the comma before recv_n up to the comma before the next key, so what
  // remains is well-formed JSON that only lacks the field.
  without_recv_n.erase(recv, good.find(",\"peer_identity_public\"") - recv);
  for (const std::string& bad : {too_short, too_long, above_byte, without_recv_n, good + "x"}) {
    EXPECT_FALSE(parse_session_state(as_bytes(bad)).has_value()) << bad;
  }
}

// The quick reader takes only the form this program writes; every other spelling of the same
// record goes to the JSON reader, and both give the same session.
TEST(SessionFile, EverySpellingOfARecordReadsToTheSameSession) {
  const PairwiseSession session = sample_session(5);
  const std::string state = serialize_session_state(session).str();
  const std::string b64 = base64_encode(state);
  const std::string meta =
      R"({"peerUserId":"bob","peerDeviceId":null,"localHandle":"id_local","persistKey":"bob__default"})";
  const std::string canonical = R"({"v":1,"meta":)" + meta + R"(,"stateB64":")" + b64 + "\"}";
  // Pins the exact bytes the writer produces. The cases below are built from the same pieces, so
  // their compact flags mean nothing unless this holds.
  ASSERT_EQ(serialize_session_record(meta_for("bob", std::nullopt), session).str(), canonical);

  std::string spaced_state = state;
  spaced_state.insert(spaced_state.find(':') + 1, " ");
  std::string zero_padded_state = state;  // "send_n":07 is not JSON
  zero_padded_state.replace(zero_padded_state.find(R"("send_n":7)"), 10, R"("send_n":07)");
  // The flag compact says whether the quick record reader accepts the text, and meta says whether
  // parse_session_record does in the end. The two are independent: the quick reader looks at the
  // outer record and does not judge the state inside, so a state that is not base64 is still
  // compact yet unreadable. A state with white space is compact as a record and is readable too,
  // although the quick state reader refuses it further down.
  const struct {
    const char* name;
    std::string text;
    bool compact;
    std::optional<SessionMeta> meta;  // nullopt: unreadable
  } cases[] = {
      {"as written", canonical, true, meta_for("bob", std::nullopt)},
      {"keys in another order", R"({"stateB64":")" + b64 + R"(","meta":)" + meta + R"(,"v":1})",
       false, meta_for("bob", std::nullopt)},
      {"white space", R"({ "v": 1, "meta": )" + meta + R"(, "stateB64": ")" + b64 + "\" }\n", false,
       meta_for("bob", std::nullopt)},
      {"an escaped text",
       R"({"v":1,"meta":{"peerUserId":"b\u006fb","peerDeviceId":null,"localHandle":"id_local","persistKey":"bob__default"},"stateB64":")" +
           b64 + "\"}",
       false, meta_for("bob", std::nullopt)},
      {"a device id",
       R"({"v":1,"meta":{"peerUserId":"bob","peerDeviceId":"d1","localHandle":"id_local","persistKey":"bob__d1"},"stateB64":")" +
           b64 + "\"}",
       true, meta_for("bob", "d1")},
      {"an unknown key", R"({"v":1,"meta":)" + meta + R"(,"stateB64":")" + b64 + R"(","x":0})",
       false, meta_for("bob", std::nullopt)},
      {"a state with white space",
       R"({"v":1,"meta":)" + meta + R"(,"stateB64":")" + base64_encode(spaced_state) + "\"}", true,
       meta_for("bob", std::nullopt)},
      {"version 2", R"({"v":2,"meta":)" + meta + R"(,"stateB64":")" + b64 + "\"}", false,
       std::nullopt},
      {"version 01", R"({"v":01,"meta":)" + meta + R"(,"stateB64":")" + b64 + "\"}", false,
       std::nullopt},
      {"a key twice", R"({"v":1,"meta":)" + meta + R"(,"stateB64":")" + b64 + R"(","v":1})", false,
       std::nullopt},
      {"a number with a leading zero in the state",
       R"({"v":1,"meta":)" + meta + R"(,"stateB64":")" + base64_encode(zero_padded_state) + "\"}",
       true, std::nullopt},
      {"state not base64", R"({"v":1,"meta":)" + meta + R"(,"stateB64":"abc"})", true,
       std::nullopt},
      {"text after the record", canonical + "x", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_compact_session_record(as_bytes(c.text)).has_value(), c.compact);
    auto read = parse_session_record(as_bytes(c.text));
    // Must stop the test on a mismatch, since the lines after it dereference both optionals.
    ASSERT_EQ(read.has_value(), c.meta.has_value());
    if (!read.has_value()) continue;
    EXPECT_EQ(read->meta, *c.meta);
    EXPECT_TRUE(read->session.send_chain_key == session.send_chain_key);
    EXPECT_TRUE(read->session.recv_chain_key == session.recv_chain_key);
    EXPECT_EQ(read->session.send_n, session.send_n);
    EXPECT_EQ(read->session.recv_n, session.recv_n);
    EXPECT_EQ(read->session.peer_identity, session.peer_identity);
  }
  // The quick state reader: the form written, with and without a bound identity, and nothing
  // else.
  for (bool bound : {true, false}) {
    const std::string text = serialize_session_state(sample_session(2, bound)).str();
    auto compact = read_compact_session_state(as_bytes(text));
    ASSERT_TRUE(compact.has_value());
    EXPECT_EQ(compact->peer_identity.has_value(), bound);
    EXPECT_EQ(compact->recv_n, 4294967295u);
  }
  EXPECT_FALSE(read_compact_session_state(as_bytes(spaced_state)).has_value());
  EXPECT_FALSE(read_compact_session_state(as_bytes(zero_padded_state)).has_value());
  std::string beyond_u32 = state;
  // One above the 32-bit maximum, with the same ten digits in length. Both readers have to refuse
  // it; a counter that wrapped would come back as 0.
  beyond_u32.replace(beyond_u32.find("4294967295"), 10, "4294967296");
  EXPECT_FALSE(read_compact_session_state(as_bytes(beyond_u32)).has_value());
  EXPECT_FALSE(parse_session_state(as_bytes(beyond_u32)).has_value());

  // The first chain key's array, written in other ways: both readers agree on what is a byte.
  const std::size_t array_start = state.find('[');
  const std::size_t array_end = state.find(']') + 1;
  // Builds an array of count elements in which the first is the given text and the others are 1.
  // With 32 and "255" it is 255 followed by 31 ones, so only the first element or the length can
  // make it unreadable.
  auto bytes_of = [](int count, const std::string& first) {
    std::string out = "[" + first;
    for (int i = 1; i < count; ++i) out += ",1";
    return out + "]";
  };
  // Covers the edges of a byte (0, 255, 256), the lengths on either side of 32, and spellings such
  // as 01, -1 and 1.0. The quick reader must not be more lenient or stricter than the JSON reader
  // here, or the same array would be judged differently depending on the path taken.
  const struct {
    std::string array;
    bool readable;
  } arrays[] = {
      {bytes_of(32, "0"), true},     {bytes_of(32, "255"), true},  {bytes_of(32, "99"), true},
      {bytes_of(31, "1"), false},    {bytes_of(33, "1"), false},   {bytes_of(32, "256"), false},
      {bytes_of(32, "1000"), false}, {bytes_of(32, "00"), false},  {bytes_of(32, "01"), false},
      {bytes_of(32, "-1"), false},   {bytes_of(32, "1.0"), false}, {"[]", false},
  };
  for (const auto& a : arrays) {
    std::string text = state;
    text.replace(array_start, array_end - array_start, a.array);
    auto quick = read_compact_session_state(as_bytes(text));
    EXPECT_EQ(quick.has_value(), a.readable) << a.array;
    EXPECT_EQ(parse_session_state(as_bytes(text)).has_value(), a.readable) << a.array;
    if (quick.has_value()) {
      // The last element is 1 in each readable array, whereas the sample had 5 + 31 = 36 there, so
      // this shows that the replaced array is the send chain key and that it was read to its end.
      EXPECT_EQ(quick->send_chain_key.bytes[31], 1) << a.array;
    }
  }
}

// Puts chosen plaintext into a store file, sealed as the given store would seal it, which lets a
// test plant records that persist_session would not write. An ASSERT failing in here ends only
// this helper; the calling test runs on, already marked as failed.
void write_sealed(const store::LocalStore& store, const fs::path& path,
                  const std::string& plaintext) {
  auto sealed = store::seal_store_file(store, as_bytes(plaintext));
  ASSERT_TRUE(sealed.ok());
  ASSERT_TRUE(write_file_atomic(path, *sealed).ok());
}

TEST(SessionPersistence, PersistAndRestoreKeepEveryField) {
  OpenEngine engine;
  put_session(*engine.state.store, "sess_bob__default", sample_session(3),
              meta_for("bob", std::nullopt));
  ASSERT_TRUE(persist_session(engine.state, "sess_bob__default").ok());
  EXPECT_TRUE(fs::exists(engine.root() / "sessions" / "bob__default.blob"));

  auto restored = restore_sessions(engine.state);
  ASSERT_TRUE(restored.ok());
  ASSERT_EQ(restored->size(), 1u);
  EXPECT_EQ((*restored)[0].handle, "sess_bob__default");
  EXPECT_EQ((*restored)[0].peer_device_id, std::nullopt);
  // The restore has replaced the map's content, so this is the session read from the file and not
  // the one put in above.
  const PairwiseSession& back = engine.state.store->sessions.at("sess_bob__default");
  PairwiseSession expected = sample_session(3);
  EXPECT_TRUE(back.send_chain_key == expected.send_chain_key);
  EXPECT_EQ(back.recv_n, expected.recv_n);
  EXPECT_EQ(back.peer_identity, expected.peer_identity);
  EXPECT_EQ(engine.state.store->session_meta.at("sess_bob__default"),
            meta_for("bob", std::nullopt));
  EXPECT_EQ(
      run([&](const CommandArgs& a) {
        return tessarin::testing::run_pairwise_command("crypto_list_sessions", engine.state, a);
      }),
      R"([{"handle":"sess_bob__default","peerUserId":"bob","peerDeviceId":null,"persistKey":"bob__default"}])");
}

TEST(SessionPersistence, PersistFailures) {
  OpenEngine engine;
  EXPECT_EQ(persist_session(engine.state, "sess_nobody").error().command_text(),
            "session not found: sess_nobody");
  std::string long_peer(199, 'p');
  // The handle is short and the peer id long, which shows that the file name comes from the
  // persist key in the metadata: 199 characters plus "__default" make 208 before the extension.
  put_session(*engine.state.store, "long", sample_session(1), meta_for(long_peer, std::nullopt));
  EXPECT_EQ(persist_session(engine.state, "long").error().command_text(),
            "local store error: path component too long");
  // Neither failure may leave a partial or empty file behind.
  EXPECT_TRUE(fs::is_empty(engine.root() / "sessions"));
  engine.state.local_store.reset();
  EXPECT_EQ(persist_session(engine.state, "long").error().command_text(),
            "local store not initialized");
  EXPECT_EQ(restore_sessions(engine.state).error().command_text(), "local store not initialized");
  EXPECT_TRUE(engine.state.store->sessions.empty());  // the restore empties memory first
}

TEST(SessionPersistence, RestoreSkipsWhatDoesNotBelong) {
  OpenEngine engine;
  const store::LocalStore& local = *engine.state.local_store;
  fs::path sessions = engine.root() / "sessions";
  auto record = [](const std::string& peer, std::optional<std::string> device) {
    return std::string(serialize_session_record(meta_for(peer, device), sample_session(5)).str());
  };
  // Written in an order other than the expected one, so the sorted result below cannot come from
  // the order of creation. Amy and amy differ only in case, so the count of three needs a file
  // system that tells such names apart.
  write_sealed(local, sessions / "zed__default.blob", record("zed", std::nullopt));
  write_sealed(local, sessions / "Amy__d1.blob", record("Amy", "d1"));
  write_sealed(local, sessions / "amy__d1.blob", record("amy", "d1"));
  // None of these is restored.
  write_sealed(local, sessions / "up__default.BLOB", record("up", std::nullopt));
  write_sealed(local, sessions / "more__default.blob.bak", record("more", std::nullopt));
  write_sealed(local, sessions / ".blob", record("dot", std::nullopt));
  fs::create_directory(sessions / "dir__default.blob");
  std::string v2 = record("ver", std::nullopt);
  // The first six characters are the opening brace, the key and the digit 1; only the version
  // changes, and the rest stays a valid record.
  v2.replace(0, 6, "{\"v\":2");
  write_sealed(local, sessions / "ver__default.blob", v2);
  write_sealed(local, sessions / "b64__default.blob",
               "{\"v\":1,\"meta\":{\"peerUserId\":\"b64\",\"peerDeviceId\":null,\"localHandle\":"
               "\"id_local\","
               "\"persistKey\":\"b64__default\"},\"stateB64\":\"e30\"}");
  // The seal and the record are both good, but the key inside says zed__default. Accepting it
  // would let a copied file stand in for another session.
  write_sealed(local, sessions / "copy__default.blob",
               record("zed", std::nullopt));  // named for another key
  // A copy of the store with another key, writing to the same folder. Its file cannot be opened
  // with the engine's key, and that must cost only this one entry, not the whole restore.
  store::LocalStore foreign = local;
  foreign.dek = random_key();
  write_sealed(foreign, sessions / "foreign__default.blob", record("foreign", std::nullopt));

  auto restored = restore_sessions(engine.state);
  ASSERT_TRUE(restored.ok());
  std::vector<std::string> handles;
  for (const auto& entry : *restored) handles.push_back(entry.handle);
  // Ordered by byte value, so upper case precedes lower case.
  EXPECT_EQ(handles,
            (std::vector<std::string>{"sess_Amy__d1", "sess_amy__d1", "sess_zed__default"}));
  EXPECT_EQ(engine.state.store->sessions.size(), 3u);
  EXPECT_TRUE(fs::exists(sessions / "ver__default.blob"));  // skipped files stay on disk

  // A folder that does not exist counts as holding no sessions and is not an error.
  fs::remove_all(sessions);
  auto empty = restore_sessions(engine.state);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(SessionCommands, ListingAndRemoval) {
  OpenEngine engine;
  // Binds a command name to this engine in the form run expects. The engine is captured by
  // reference, so resetting its local store later affects commands made here as well.
  auto cmd = [&](std::string_view command) {
    return [command, &engine](const CommandArgs& a) {
      return testing::run_pairwise_command(command, engine.state, a);
    };
  };
  for (auto [peer, device] :
       {std::pair<std::string, std::string>{"bob", "d1"}, {"bob", "d2"}, {"Bob", "d1"}}) {
    SessionMeta meta = meta_for(peer, device);
    std::string handle = session_handle_for(meta.persist_key);
    put_session(*engine.state.store, handle, sample_session(1), meta);
    ASSERT_TRUE(persist_session(engine.state, handle).ok());
  }
  std::string listed = run(cmd("crypto_list_sessions"));
  EXPECT_LT(listed.find("sess_Bob__d1"), listed.find("sess_bob__d1"));  // upper case first
  EXPECT_LT(listed.find("sess_bob__d1"), listed.find("sess_bob__d2"));

  // Dropping an unknown handle answers false rather than failing.
  EXPECT_EQ(run(cmd("crypto_drop_session"), R"({"sessionHandle":"sess_none"})"), "false");
  EXPECT_EQ(run(cmd("crypto_drop_session"), R"({"sessionHandle":"sess_Bob__d1"})"), "true");
  EXPECT_FALSE(fs::exists(engine.root() / "sessions" / "Bob__d1.blob"));
  // Peer ids are matched with their case, so BOB removes nothing. The call after it removes d1 and
  // d2 of bob, giving 2; Bob's session went with the drop above.
  EXPECT_EQ(run(cmd("crypto_drop_peer_sessions"), R"({"peerUserId":"BOB"})"), "0");
  EXPECT_EQ(run(cmd("crypto_drop_peer_sessions"), R"({"peerUserId":"bob"})"), "2");
  EXPECT_TRUE(fs::is_empty(engine.root() / "sessions"));
  EXPECT_EQ(run(cmd("crypto_list_sessions")), "[]");
  ASSERT_TRUE(restore_sessions(engine.state)->empty());  // deleted files do not come back

  put_session(*engine.state.store, "sess_x__default", sample_session(1),
              meta_for("x", std::nullopt));
  engine.state.local_store.reset();
  EXPECT_EQ(run(cmd("crypto_list_sessions")), "ERR:local store not initialized");
  EXPECT_EQ(run(cmd("crypto_drop_session"), R"({"sessionHandle":"sess_x__default"})"),
            "ERR:local store not initialized");
  // The refused drop must leave memory as it was, or the session would be gone from memory while
  // its file could still bring it back.
  EXPECT_EQ(engine.state.store->sessions.size(), 1u);
}

TEST(SessionFlush, PersistsEverySessionAndReportsFailures) {
  OpenEngine engine;
  EXPECT_EQ(flush_sessions_for_shutdown(engine.state).flushed, 0u);
  put_session(*engine.state.store, "sess_b__default", sample_session(2),
              meta_for("b", std::nullopt));
  // The overlong peer id makes this one session impossible to write. The other two must still be
  // flushed, so the report holds 2 flushed and one failure, named by handle.
  put_session(*engine.state.store, "sess_a", sample_session(1),
              meta_for(std::string(199, 'a'), std::nullopt));
  put_session(*engine.state.store, "sess_c__default", sample_session(3),
              meta_for("c", std::nullopt));
  SessionFlushReport report = flush_sessions_for_shutdown(engine.state);
  EXPECT_EQ(report.flushed, 2u);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].handle, "sess_a");
  EXPECT_EQ(report.failures[0].error, "local store error: path component too long");
  EXPECT_TRUE(fs::exists(engine.root() / "sessions" / "c__default.blob"));
  engine.state.local_store.reset();
  // The three sessions are still in memory, but with no local store there is nowhere to write
  // them, so the count is 0.
  EXPECT_EQ(flush_sessions_for_shutdown(engine.state).flushed, 0u);
}

}  // namespace
}  // namespace tessarin::pairwise
