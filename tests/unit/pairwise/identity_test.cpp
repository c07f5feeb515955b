/*
 * Follows a local identity from key generation in memory, through its JSON form, to the commands
 * that keep it in a sealed file on disk. The command tests share one OpenEngine per test, whose
 * state holds the open store; bind() ties a command name to that state so that run and run_ok can
 * feed it JSON. Order matters in them: crypto_generate_identity runs first, because the batch,
 * watermark, count, export and clear commands find the identity by its handle id_local. Results
 * are checked in the returned JSON, in the identities held in memory and in the file itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "common/atomic_file.h"
#include "common/base64.h"
#include "crypto/local_identity.h"
#include "pairwise/identity_file.h"
#include "pairwise/identity_store.h"
#include "store/sealed_file.h"
#include "support/crypto_commands.h"
#include "unit/pairwise/pairwise_test_support.h"

namespace tessarin::pairwise {

using crypto::as_bytes;
using crypto::Bytes;
using crypto::CryptoState;
using crypto::generate_identity;
using crypto::generate_one_time_prekeys;
using crypto::hmac_sha256;
using crypto::LocalIdentity;
using crypto::random_key;
using crypto::view;

namespace {

using testing::OpenEngine;
using testing::run;
using testing::run_ok;

namespace fs = std::filesystem;

fs::path identity_path(const OpenEngine& e) {
  return e.root() / "signal" / "identity_v1.blob";
}

TEST(LocalIdentity, GeneratedIdentityHoldsOnePrekey) {
  // Generation is random, so one run could meet the bounds by luck; twenty runs make a value
  // outside 1 to 15999 more likely to show.
  for (int i = 0; i < 20; ++i) {
    LocalIdentity identity = generate_identity();
    EXPECT_GE(identity.registration_id, 1u);
    EXPECT_LE(identity.registration_id, 15999u);
    EXPECT_EQ(identity.signed_prekey_id, 1u);
    ASSERT_EQ(identity.one_time_prekeys.size(), 1u);
    EXPECT_EQ(identity.one_time_prekeys.begin()->first, 1u);
    EXPECT_EQ(identity.next_one_time_prekey_id, 2u);
  }
}

TEST(LocalIdentity, BatchThatWouldReuseAnIdFailsAndChangesNothing) {
  LocalIdentity identity = generate_identity();
  // The next id is now 4294967295, the largest a 32-bit id can hold, so exactly one more prekey
  // can be numbered.
  identity.next_one_time_prekey_id = std::numeric_limits<std::uint32_t>::max();
  auto last = generate_one_time_prekeys(identity, 1);  // takes the last id
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(identity.one_time_prekeys.size(), 2u);
  // With the last id spent, counting on would wrap round to ids already given out. The batch has
  // to fail as a whole, leaving the prekey from generation and the one just added.
  auto again = generate_one_time_prekeys(identity, 3);
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(identity.one_time_prekeys.size(), 2u);

  LocalIdentity other = generate_identity();
  // Two ids remain here, 4294967294 and 4294967295, and three are asked for. The first two must
  // not be left behind in the map, so its size stays at 1.
  other.next_one_time_prekey_id = std::numeric_limits<std::uint32_t>::max() - 1;
  EXPECT_FALSE(generate_one_time_prekeys(other, 3).ok());  // would run past the last id
  EXPECT_EQ(other.one_time_prekeys.size(), 1u);
}

TEST(IdentityFile, RoundTripsEveryField) {
  LocalIdentity identity = generate_identity();
  ASSERT_TRUE(generate_one_time_prekeys(identity, 3).ok());
  // Generation gives id 1, so a different value shows that the id really travels through the text.
  identity.signed_prekey_id = 7;
  // The serialized text is a temporary that lasts until the end of this statement, which covers
  // the whole parse.
  auto parsed = parse_identity(as_bytes(serialize_identity(identity).str()));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_TRUE(parsed->identity_private == identity.identity_private);
  EXPECT_TRUE(parsed->signed_prekey_private == identity.signed_prekey_private);
  EXPECT_EQ(parsed->identity_public, identity.identity_public);
  EXPECT_EQ(parsed->signed_prekey_id, 7u);
  EXPECT_EQ(parsed->registration_id, identity.registration_id);
  // Generation used id 1 and the batch used 2, 3 and 4, so four prekeys are stored and 5 is next.
  EXPECT_EQ(parsed->next_one_time_prekey_id, 5u);
  ASSERT_EQ(parsed->one_time_prekeys.size(), 4u);
  for (const auto& [id, key] : identity.one_time_prekeys)
    EXPECT_TRUE(parsed->one_time_prekeys.at(id) == key);
}

// Builds an identity text by hand, with both identity secrets made of 32 'k' bytes. fields_after_v
// is pasted in raw without commas at its ends, so a case can drop a field or give it an odd value;
// opks must be a complete JSON array.
std::string identity_json(const std::string& fields_after_v, const std::string& opks = "[]") {
  const std::string k = base64_encode(std::string(32, 'k'));
  return "{\"v\":1,\"identitySecretB64\":\"" + k + "\",\"signedPrekeySecretB64\":\"" + k + "\"," +
         fields_after_v + ",\"opkSecrets\":" + opks + "}";
}

TEST(IdentityFile, ReadingRules) {
  const std::string k = base64_encode(std::string(32, 'k'));
  const std::string ids = "\"signedPrekeyId\":3,\"registrationId\":0,\"nextOpkId\":0";
  // Zero is below the range of both numbers and is raised to 1 instead of being refused; the
  // signed prekey id passes through unchanged.
  auto clamped = parse_identity(as_bytes(identity_json(ids)));
  ASSERT_TRUE(clamped.ok());
  EXPECT_EQ(clamped->registration_id, 1u);
  EXPECT_EQ(clamped->next_one_time_prekey_id, 1u);
  EXPECT_EQ(clamped->signed_prekey_id, 3u);
  // The upper end works the same way: 20000 is lowered to 15999.
  auto high = parse_identity(
      as_bytes(identity_json("\"signedPrekeyId\":1,\"registrationId\":20000,\"nextOpkId\":9")));
  ASSERT_TRUE(high.ok());
  EXPECT_EQ(high->registration_id, 15999u);
  auto duplicate = parse_identity(as_bytes(
      identity_json(ids, "[{\"keyId\":4,\"secretB64\":\"" + base64_encode(std::string(32, 'a')) +
                             "\"},{\"keyId\":4,\"secretB64\":\"" + k + "\"}]")));
  ASSERT_TRUE(duplicate.ok());
  ASSERT_EQ(duplicate->one_time_prekeys.size(), 1u);
  EXPECT_EQ(duplicate->one_time_prekeys.at(4).bytes[0], 'k');  // the later entry wins

  // error holds only the start of the expected message. The version case swaps the first six
  // characters, {"v":1, for the same text with a 2. "a2s" has three characters, not a multiple of
  // four, so it fails as base64, while the 31-byte key decodes and then fails on its length.
  // 4294967296 is one more than a u32 can hold.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"{\"v\":2" + identity_json(ids).substr(6),
       "local store error: unsupported identity version"},
      {identity_json(ids, "[{\"keyId\":1,\"secretB64\":\"a2s\"}]"),
       "local store error: invalid identity secret b64"},
      {identity_json(
           ids, "[{\"keyId\":1,\"secretB64\":\"" + base64_encode(std::string(31, 'k')) + "\"}]"),
       "local store error: identity secret must be 32 bytes"},
      {identity_json("\"signedPrekeyId\":1,\"registrationId\":1"),
       "local store error: missing field `nextOpkId`"},
      {identity_json("\"signedPrekeyId\":1,\"registrationId\":1,\"nextOpkId\":4294967296"),
       "local store error: invalid value: integer `4294967296`, expected u32 at line 1 column "},
  };
  for (const auto& c : cases) {
    auto parsed = parse_identity(as_bytes(c.text));
    ASSERT_FALSE(parsed.ok()) << c.text;
    // Reader errors carry the position where the reader stopped after the message.
    EXPECT_EQ(parsed.error().command_text().rfind(c.error, 0), 0u) << parsed.error().command_text();
  }
  // A complete object followed by more text is refused, so the parser has to check that the input
  // ends there.
  EXPECT_FALSE(parse_identity(as_bytes(identity_json(ids) + " x")).ok());
}

TEST(IdentityStore, FileUnderAnotherKeyIsMovedAsideNotDeleted) {
  OpenEngine engine;
  LocalIdentity identity = generate_identity();
  ASSERT_TRUE(save_identity(*engine.state.local_store, identity).ok());
  auto bytes = read_file_bytes(identity_path(engine));
  ASSERT_TRUE(bytes.ok());
  // Only the key in memory changes. The file on disk stays as it was but can no longer be opened
  // with the store's key.
  engine.state.local_store->dek = random_key();
  auto loaded = load_identity(*engine.state.local_store);
  // This is not reported as an error: the load succeeds with no identity, just as if none had been
  // saved.
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded->has_value());
  EXPECT_FALSE(fs::exists(identity_path(engine)));
  int aside = 0;
  // The name given to the moved file is matched by its prefix, since its ending is not fixed here.
  // Its bytes must equal the saved ones, so the old key could still open it.
  for (const auto& entry : fs::directory_iterator(engine.root() / "signal")) {
    if (entry.path().filename().string().rfind("identity_v1.blob.", 0) == 0) {
      ++aside;
      EXPECT_EQ(*read_file_bytes(entry.path()), *bytes);
    }
  }
  EXPECT_EQ(aside, 1);
}

// The command's row, run on `state`.
testing::Handler bind(std::string_view command, CryptoState& state) {
  // The handler keeps a view of the command name and a reference to the state, so both must
  // outlive it. The callers pass string literals and a state that lives as long as the test.
  return [command, &state](const CommandArgs& args) {
    return testing::run_pairwise_command(command, state, args);
  };
}

TEST(IdentityCommands, GenerateSavesOnceAndAnswersTheSameKeys) {
  OpenEngine engine;
  json::Ordered first = run_ok(bind("crypto_generate_identity", engine.state));
  EXPECT_EQ(first["handle"], "id_local");
  EXPECT_EQ(first["signedPrekeyId"], 1);
  EXPECT_FALSE(first["oneTimePrekeyPublicB64"].is_null());
  auto stored = read_file_bytes(identity_path(engine));
  ASSERT_TRUE(stored.ok());
  auto plaintext = store::open_store_file(*engine.state.local_store, *stored);
  ASSERT_TRUE(plaintext.ok());
  std::string text(plaintext->begin(), plaintext->end());
  // Pins the field order of the stored text as well as its values: prekey 1 is saved together with
  // 2 as the next id, so a reload cannot hand out 1 again.
  EXPECT_NE(text.find("\"nextOpkId\":2,\"opkSecrets\":[{\"keyId\":1,"), std::string::npos);

  EXPECT_EQ(run_ok(bind("crypto_generate_identity", engine.state)), first);
  EXPECT_EQ(*read_file_bytes(identity_path(engine)), *stored);  // nothing written the second time

  // A fresh engine on the same store loads the stored identity instead of making one.
  crypto::CryptoState other;
  other.local_store.emplace(*engine.state.local_store);
  EXPECT_EQ(run_ok(bind("crypto_generate_identity", other)), first);
}

TEST(IdentityCommands, BatchesWatermarkAndBundles) {
  OpenEngine engine;
  json::Ordered identity = run_ok(bind("crypto_generate_identity", engine.state));
  auto batch = bind("crypto_generate_opk_batch", engine.state);
  auto ids_of = [](const json::Ordered& answer) {
    std::vector<int> ids;
    for (const auto& key : answer["oneTimePreKeys"]) ids.push_back(key["keyId"].get<int>());
    return ids;
  };
  // A count of 0 is raised to 1, and id 2 follows the prekey made with the identity.
  EXPECT_EQ(ids_of(run_ok(batch, R"({"request":{"handle":"id_local","count":0}})")),
            std::vector<int>{2});
  json::Ordered five = run_ok(batch, R"({"request":{"handle":"id_local","count":5}})");
  EXPECT_EQ(ids_of(five), (std::vector<int>{3, 4, 5, 6, 7}));
  // One prekey from generation, one from the first batch and five from this one make 7.
  EXPECT_EQ(five["unusedCount"], 7);
  // A request for 250 is cut to 100, which takes ids 8 to 107.
  EXPECT_EQ(
      run_ok(batch, R"({"request":{"handle":"id_local","count":250}})")["oneTimePreKeys"].size(),
      100u);

  auto watermark = bind("crypto_advance_opk_watermark", engine.state);
  // Moves the next id from 108 up to 500. The lower value 50 that follows is ignored and 500 is
  // answered again, because going back would give out used ids a second time.
  EXPECT_EQ(run(watermark, R"({"request":{"handle":"id_local","nextKeyId":500}})"), "500");
  EXPECT_EQ(run(watermark, R"({"request":{"handle":"id_local","nextKeyId":50}})"), "500");
  EXPECT_EQ(ids_of(run_ok(batch, R"({"request":{"handle":"id_local","count":1}})")),
            std::vector<int>{500});

  json::Ordered upload =
      run_ok(bind("crypto_export_upload_bundle", engine.state), R"({"handle":"id_local"})");
  EXPECT_EQ(upload["identityKey"], identity["identityPublicB64"]);
  // 1 from generation and 1, 5, 100 and 1 from the batches make 108; raising the watermark skips
  // ids but creates no keys.
  EXPECT_EQ(upload["oneTimePreKeys"].size(), 108u);
  // Ids start at 1, so 0 is below the first one. The strict comparison rejects both a wrong order
  // and a repeated id.
  int previous = 0;
  for (const auto& key : upload["oneTimePreKeys"]) {
    EXPECT_GT(key["keyId"].get<int>(), previous);
    previous = key["keyId"].get<int>();
  }
  // The tag is the HMAC keyed with the identity private key over the label and the SPK.
  const LocalIdentity& held = engine.state.store->identities.at("id_local");
  auto spk = base64_decode(upload["signedPreKey"]["publicKey"].get<std::string>());
  // The label is 24 characters long and is copied without its terminating zero; the decoded public
  // key follows directly, with no separator.
  Bytes message(24);
  std::memcpy(message.data(), "DudazudoRirad/SPK-SIG/v1", 24);
  message.insert(message.end(), spk->begin(), spk->end());
  EXPECT_EQ(upload["signedPreKey"]["signature"],
            base64_encode(hmac_sha256(view(held.identity_private), message)));

  EXPECT_EQ(run(bind("crypto_unused_opk_count", engine.state), R"({"handle":"id_local"})"), "108");
  EXPECT_EQ(run(bind("crypto_export_public_bundle", engine.state), R"({"handle":"nope"})"),
            "ERR:identity not found: nope");
  EXPECT_EQ(run(bind("crypto_unused_opk_count", engine.state), R"({"handle":"id_local"})"),
            "108");  // export kept them
}

TEST(IdentityCommands, ClearingAnUnknownHandleChangesNothing) {
  OpenEngine engine;
  run_ok(bind("crypto_generate_identity", engine.state));
  // The handle must be compared before anything is deleted, or a wrong one would remove the file
  // that belongs to id_local.
  EXPECT_EQ(run(bind("crypto_clear_identity", engine.state), R"({"handle":"other"})"), "false");
  EXPECT_TRUE(fs::exists(identity_path(engine)));
  EXPECT_EQ(engine.state.store->identities.size(), 1u);

  // With the right handle both copies go, the held one and the file, while the folder around the
  // file stays.
  EXPECT_EQ(run(bind("crypto_clear_identity", engine.state), R"({"handle":"id_local"})"), "true");
  EXPECT_FALSE(fs::exists(identity_path(engine)));
  EXPECT_TRUE(fs::is_directory(engine.root() / "signal"));
  EXPECT_TRUE(engine.state.store->identities.empty());
}

}  // namespace
}  // namespace tessarin::pairwise
