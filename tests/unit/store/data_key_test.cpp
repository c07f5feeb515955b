/*
 * Checks how the store picks its data key. select_store_key() collects candidates from the
 * credential store and from an older mirror file, probes them against the sealed files on disk,
 * and takes the first that opens something. If none does, the files are moved to a quarantine
 * folder and a fresh key is made. The fixture puts keys and sealed files in place, runs the
 * selection and compares the key, the exact log and what is left on disk. Later tests cover
 * decoding, probing and repeated storing on their own.
 */
#include "store/data_key.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "platform/credentials/memory_credential_store.h"
#include "store/credential_entry.h"
#include "store/store_layout.h"
#include "unit/store/store_fixture.h"

namespace tessarin::store {
namespace {

namespace fs = std::filesystem;
using testing::key_of;
using testing::open_text;
using testing::read_text;
using testing::TempDir;
using testing::write_sealed;

std::string b64(const Key32& key) {
  return base64_encode(crypto::view(key));
}

// The store's root is the default one, in the app data folder.
class DataKeyTest : public ::testing::Test {
 protected:
  // EXPECT and not ASSERT, because ASSERT returns a value-less return that a constructor does not
  // allow.
  DataKeyTest() : root_(temp_.path() / "app.tessarin.desktop" / "local_store_v1") {
    EXPECT_TRUE(create_store_folders(root_).ok());
  }

  // Writes straight into the memory store. This neither counts in credentials_.sets nor is stopped
  // by set_error, so tests can prepare an entry without disturbing either.
  void put_keyring(const Key32& key) {
    credentials_.put(kCredentialService, kDekEntryName, b64(key));
  }
  std::optional<std::string> keyring() const {
    return credentials_.peek(kCredentialService, kDekEntryName);
  }
  // The file takes any text, valid or not. A failed ASSERT here leaves only this helper; the test
  // itself goes on.
  void put_mirror(const std::string& text) {
    ASSERT_TRUE(write_file_atomic(root_ / "dek_mirror_v1", std::string_view(text)).ok());
  }
  // Runs the selection and returns what it logged.
  std::string select(crypto::CryptoResult<Key32>& out) {
    ::testing::internal::CaptureStderr();
    // Runs while stderr is captured. Several tests compare the whole text, so an added or reworded
    // log line in the selection breaks them.
    out = select_store_key(dek_keyring(), root_);
    return ::testing::internal::GetCapturedStderr();
  }
  // Looks only at the top level of the store. The listing order is unspecified, so tests take
  // element 0 only after asserting that there is exactly one folder.
  std::vector<fs::path> quarantine_folders() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(root_)) {
      if (e.path().filename().string().starts_with("quarantine_dek_mismatch_"))
        out.push_back(e.path());
    }
    return out;
  }

  // Declared before app_data_ and root_ because both are initialised from its path, and members
  // are set up in order of declaration.
  TempDir temp_;
  testing::ScopedEnv app_data_{"LOCALAPPDATA", temp_.path().c_str()};
  fs::path root_;
  DekKeyring dek_keyring() { return DekKeyring{credentials_, record_}; }

  // Both outlive the DekKeyring values that dek_keyring() builds anew for each call, so what one
  // call learned about the stored key is there for the next.
  platform::MemoryCredentialStore credentials_;
  DekKeyringRecord record_;
  crypto::CryptoResult<Key32> result_ = Key32{};
};

TEST(DecodeDek, AcceptsTrimmedCanonicalBase64OfThirtyTwoBytes) {
  auto key = decode_dek(" \n" + b64(key_of(3)) + "\t\n");
  ASSERT_TRUE(key.ok());
  EXPECT_TRUE(*key == key_of(3));
  // "AAAA" is valid base64 but gives only 3 bytes. "!" is character 33. In "AB==" the B (character
  // 66) stands for the value 1, which sets a bit beyond the single decoded byte, so the text is
  // not canonical even though a lenient decoder would accept it.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"AAAA", "local store error: dek length != 32"},
      {"", "local store error: dek length != 32"},
      {"!!!!", "local store error: dek b64: Invalid symbol 33, offset 0."},
      {"AAA", "local store error: dek b64: Invalid input length: 3"},
      {"AB==", "local store error: dek b64: Invalid last symbol 66, offset 1."},
      {"A===", "local store error: dek b64: Invalid padding"},
  };
  for (const auto& [text, expected] : refused) {
    auto bad = decode_dek(text);
    ASSERT_FALSE(bad.ok()) << text;
    EXPECT_EQ(bad.error().command_text(), expected) << text;
  }
}

// With no data to protect, a new key is harmless. It goes into the credential store alone; no
// mirror file is written.
TEST_F(DataKeyTest, AnEmptyStoreGetsAFreshKeyInTheCredentialStore) {
  std::string log = select(result_);
  ASSERT_TRUE(result_.ok()) << result_.error().message();
  EXPECT_EQ(keyring(), b64(*result_));
  EXPECT_EQ(log, "[tessarin] DEK created (empty store)\n");
  EXPECT_FALSE(fs::exists(root_ / "dek_mirror_v1"));
}

TEST_F(DataKeyTest, AKeyringKeyThatOpensTheDataIsTakenAfterTheProbe) {
  put_keyring(key_of(1));
  write_sealed(root_ / "signal" / "identity_v1.blob", key_of(1), "identity");
  std::string log = select(result_);
  ASSERT_TRUE(result_.ok());
  EXPECT_TRUE(*result_ == key_of(1));
  // "blobs=true" in the log means that the key was tried on real data; "blobs=false" means that
  // there was nothing to try it on.
  EXPECT_EQ(log, "[tessarin] DEK loaded from keyring (verified against blobs=true)\n");
}

TEST_F(DataKeyTest, WithoutDataTheKeyringKeyIsTakenUnprobed) {
  put_keyring(key_of(1));
  fs::create_directories(root_ / "messages" / "c");  // a conversation folder without records
  std::string log = select(result_);
  ASSERT_TRUE(result_.ok());
  EXPECT_TRUE(*result_ == key_of(1));
  EXPECT_EQ(log, "[tessarin] DEK loaded from keyring (verified against blobs=false)\n");
}

// Message records are data: the keyring key must open them, and records no known key opens
// are moved aside instead of being left unreadable under a fresh key.
TEST_F(DataKeyTest, MessageRecordsAloneAreDataThatTheKeyMustOpen) {
  put_keyring(key_of(1));
  write_sealed(root_ / "messages" / "c" / "m.blob", key_of(1), "mine");
  std::string log = select(result_);
  ASSERT_TRUE(result_.ok());
  EXPECT_TRUE(*result_ == key_of(1));
  EXPECT_EQ(log, "[tessarin] DEK loaded from keyring (verified against blobs=true)\n");

  // The record is replaced by one sealed with another key while the credential store still holds
  // key 1. There is no mirror, so no candidate is left, and the selection ends in quarantine.
  write_sealed(root_ / "messages" / "c" / "m.blob", key_of(2), "another key's");
  log = select(result_);
  ASSERT_TRUE(result_.ok());
  EXPECT_FALSE(*result_ == key_of(1));
  ASSERT_EQ(quarantine_folders().size(), 1u);
  // Opening the moved record with key 2 shows that it was kept intact and under its old relative
  // path, so it can still be read if that key turns up.
  EXPECT_EQ(open_text(quarantine_folders()[0] / "messages" / "c" / "m.blob", key_of(2)),
            "another key's");
  EXPECT_NE(log.find("DEK created (after DEK_MISMATCH quarantine)"), std::string::npos) << log;
}

// The credential store's key is tried first and refused, then the mirror's key opens
// membership.enc. The winner is written to the credential store, and only then is the mirror file
// no longer needed. The line break after its key is trimmed away.
TEST_F(DataKeyTest, AMirrorKeyThatOpensTheDataReplacesTheKeyringKeyAndTheMirrorIsDestroyed) {
  put_keyring(key_of(1));
  put_mirror(b64(key_of(2)) + "\n");
  write_sealed(root_ / "membership.enc", key_of(2), R"({"accepted":{}})");
  std::string log = select(result_);
  ASSERT_TRUE(result_.ok());
  EXPECT_TRUE(*result_ == key_of(2));
  EXPECT_EQ(log,
            "[tessarin] DEK from keyring cannot decrypt existing store blobs \u2014 trying next\n"
            "[tessarin] DEK loaded from mirror (verified against blobs=true)\n");
  EXPECT_EQ(keyring(), b64(key_of(2)));
  EXPECT_FALSE(fs::exists(root_ / "dek_mirror_v1"));
}

TEST_F(DataKeyTest, TheMirrorStaysWhileTheCredentialStoreDoesNotHoldItsKey) {
  put_mirror(b64(key_of(2)));
  write_sealed(root_ / "peers.enc", key_of(2), R"({"peers":{}})");
  // The key is found but cannot be stored. The mirror is then its only copy, so deleting it would
  // leave peers.enc unreadable on the next start. The selection itself still succeeds.
  credentials_.set_error = "collection is locked";
  std::string log = select(result_);
  ASSERT_TRUE(result_.ok());
  EXPECT_TRUE(*result_ == key_of(2));
  EXPECT_EQ(read_text(root_ / "dek_mirror_v1"), b64(key_of(2)));
}

// The same key from both sources is listed once, under "keyring", so it is not probed twice. The
// mirror file is removed because the credential store already holds its key.
TEST_F(DataKeyTest, AMirrorWithTheKeyringKeyIsOneCandidateAndIsRetired) {
  put_keyring(key_of(1));
  put_mirror(b64(key_of(1)));
  write_sealed(root_ / "groups" / "g.blob", key_of(1), "group");
  auto candidates = load_dek_candidates(dek_keyring(), root_);
  ASSERT_TRUE(candidates.ok());
  ASSERT_EQ(candidates->size(), 1u);
  EXPECT_EQ(candidates->front().source, "keyring");
  std::string log = select(result_);
  ASSERT_TRUE(result_.ok());
  EXPECT_FALSE(fs::exists(root_ / "dek_mirror_v1"));
}

// A mirror key has to prove itself on data. In an empty store it cannot, so a fresh key is made
// instead of adopting it.
TEST_F(DataKeyTest, AMirrorIsNoCandidateWithoutDataItOpens) {
  put_mirror(b64(key_of(2)));
  std::string log = select(result_);
  ASSERT_TRUE(result_.ok());
  EXPECT_FALSE(*result_ == key_of(2));
  EXPECT_EQ(log, "[tessarin] DEK created (empty store)\n");
}

// A damaged entry is an error, not a missing key. Falling through to the mirror would overwrite
// the entry, so the selection stops and moves nothing. The space in "not base64!" is character 32
// at offset 3.
TEST_F(DataKeyTest, AnUndecodableKeyringValueFailsEvenWithAGoodMirror) {
  credentials_.put(kCredentialService, kDekEntryName, "not base64!");
  put_mirror(b64(key_of(2)));
  write_sealed(root_ / "peers.enc", key_of(2), R"({"peers":{}})");
  select(result_);
  ASSERT_FALSE(result_.ok());
  EXPECT_EQ(result_.error().command_text(),
            "local store error: dek b64: Invalid symbol 32, offset 3.");
  EXPECT_TRUE(quarantine_folders().empty());
}

// In contrast to a bad credential entry, an unusable mirror is just left out: text that is not
// valid base64, a key of 3 bytes and bytes that are not text all leave the credential store's key
// as the single candidate.
TEST_F(DataKeyTest, BadMirrorsAreIgnoredSilently) {
  put_keyring(key_of(1));
  for (const std::string mirror : {"garbage", "AAAA", "\xff\xfe"}) {
    put_mirror(mirror);
    auto candidates = load_dek_candidates(dek_keyring(), root_);
    ASSERT_TRUE(candidates.ok());
    EXPECT_EQ(candidates->size(), 1u) << mirror;
  }
}

TEST_F(DataKeyTest, WhenNoKeyFitsTheDataIsQuarantinedAndAFreshKeyMade) {
  // Keys 1 and 2 are the known ones and everything below is sealed with key 3, so both candidates
  // fail on every kind of file.
  put_keyring(key_of(1));
  put_mirror(b64(key_of(2)));
  write_sealed(root_ / "signal" / "identity_v1.blob", key_of(3), "identity");
  write_sealed(root_ / "sessions" / "s.blob", key_of(3), "session");
  write_sealed(root_ / "opened" / "s.blob", key_of(3), "answers");
  write_sealed(root_ / "groups" / "g.blob", key_of(3), "group");
  write_sealed(root_ / "membership.enc", key_of(3), "m");
  write_sealed(root_ / "peers.enc", key_of(3), "p");
  write_sealed(root_ / "messages" / "c" / "m.blob", key_of(3), "message");

  std::string log = select(result_);
  ASSERT_TRUE(result_.ok()) << result_.error().message();
  auto folders = quarantine_folders();
  ASSERT_EQ(folders.size(), 1u);
  const fs::path q = folders[0];
  // The exact log also fixes the order: credential store, mirror, quarantine, fresh key.
  EXPECT_EQ(log,
            "[tessarin] DEK from keyring cannot decrypt existing store blobs \u2014 trying next\n"
            "[tessarin] DEK from mirror cannot decrypt existing store blobs \u2014 trying next\n"
            "[tessarin] DEK_MISMATCH: quarantining unloadable ciphertext and creating fresh DEK\n"
            "[tessarin] quarantined unloadable store data under " +
                q.string() +
                "\n"
                "[tessarin] DEK created (after DEK_MISMATCH quarantine)\n");
  EXPECT_EQ(keyring(), b64(*result_));
  // Every kind of file must arrive under its old relative path and still open with key 3, which
  // shows that quarantine moves data and does not alter it.
  EXPECT_EQ(open_text(q / "signal" / "identity_v1.blob", key_of(3)), "identity");
  EXPECT_EQ(open_text(q / "sessions" / "s.blob", key_of(3)), "session");
  EXPECT_EQ(open_text(q / "opened" / "s.blob", key_of(3)), "answers");
  EXPECT_EQ(open_text(q / "groups" / "g.blob", key_of(3)), "group");
  EXPECT_EQ(open_text(q / "membership.enc", key_of(3)), "m");
  EXPECT_EQ(open_text(q / "peers.enc", key_of(3)), "p");
  EXPECT_EQ(open_text(q / "messages" / "c" / "m.blob", key_of(3)), "message");
  // The plain-text key is destroyed, not kept with the data.
  EXPECT_FALSE(fs::exists(q / "dek_mirror_v1"));
  EXPECT_FALSE(fs::exists(root_ / "dek_mirror_v1"));
  // The folders themselves must exist again, empty, since the store goes on being used under the
  // fresh key right after the selection.
  for (const char* name : {"signal", "groups", "sessions", "messages"}) {
    EXPECT_TRUE(fs::is_directory(root_ / name)) << name;
    EXPECT_TRUE(fs::is_empty(root_ / name)) << name;
  }
  // With nothing sealed left behind, the next selection does not find files that the fresh key
  // cannot open.
  EXPECT_FALSE(store_has_ciphertext(root_));
}

// An error from the credential store says nothing about whether a key exists. Treating it as "no
// key" would make a fresh one and quarantine data whose real key is merely out of reach, so the
// selection fails with no write and no move.
TEST_F(DataKeyTest, ACredentialStoreThatDoesNotAnswerChangesNothing) {
  write_sealed(root_ / "signal" / "identity_v1.blob", key_of(3), "identity");
  credentials_.get_error =
      "The name org.freedesktop.secrets was not provided by any .service files";
  std::string log = select(result_);
  ASSERT_FALSE(result_.ok());
  EXPECT_EQ(result_.error().command_text(),
            "local store error: keyring: The name org.freedesktop.secrets was not provided by any "
            ".service files");
  EXPECT_EQ(log,
            "[tessarin] keyring get error: The name org.freedesktop.secrets was not provided by "
            "any .service "
            "files\n");
  EXPECT_TRUE(quarantine_folders().empty());
  EXPECT_EQ(open_text(root_ / "signal" / "identity_v1.blob", key_of(3)), "identity");
  EXPECT_EQ(credentials_.sets, 0);
}

TEST_F(DataKeyTest, AFreshKeyThatCannotBeStoredFailsTheSelectionAndMovesNothing) {
  // First on an empty store: a key that cannot be stored would be lost at exit, and whatever had
  // been sealed with it as well, so it is not handed out.
  credentials_.set_error = "locked";
  select(result_);
  ASSERT_FALSE(result_.ok());
  EXPECT_EQ(result_.error().command_text(), "local store error: keyring set: locked");

  // With data that no known key opens, the store stays as it is until the fresh key is stored.
  put_keyring(key_of(1));
  write_sealed(root_ / "signal" / "identity_v1.blob", key_of(3), "identity");
  write_sealed(root_ / "messages" / "c" / "m.blob", key_of(3), "message");
  std::string log = select(result_);
  ASSERT_FALSE(result_.ok());
  EXPECT_EQ(result_.error().command_text(), "local store error: keyring set: locked");
  // The fresh key is stored before the first file is moved, and the quarantine messages come after
  // that. A failed store therefore leaves no trace of quarantine in the log or on disk.
  EXPECT_EQ(log.find("quarantin"), std::string::npos) << log;
  EXPECT_TRUE(quarantine_folders().empty());
  EXPECT_EQ(open_text(root_ / "signal" / "identity_v1.blob", key_of(3)), "identity");
  EXPECT_EQ(open_text(root_ / "messages" / "c" / "m.blob", key_of(3)), "message");
  EXPECT_EQ(keyring(), b64(key_of(1)));
}

// Counts real writes through credentials_.sets. A write is skipped when the record already says
// that this key is stored for this root, and the counter goes from 0 to 4 as that knowledge is
// missing, outdated or dropped.
TEST_F(DataKeyTest, TheKeyIsStoredOnlyWhenNotKnownToBeThere) {
  write_sealed(root_ / "signal" / "identity_v1.blob", key_of(1), "identity");
  put_keyring(key_of(1));
  select(result_);
  ASSERT_TRUE(result_.ok());
  EXPECT_EQ(credentials_.sets, 0);  // just read from the entry
  // Reading the key during the selection was enough to know that it is there, so no write follows.
  ASSERT_TRUE(write_dek_mirror(dek_keyring(), root_, key_of(1)).ok());
  EXPECT_EQ(credentials_.sets, 0);
  // Another root, or another key, is not known to be stored.
  ASSERT_TRUE(write_dek_mirror(dek_keyring(), root_ / "other", key_of(1)).ok());
  EXPECT_EQ(credentials_.sets, 1);
  ASSERT_TRUE(write_dek_mirror(dek_keyring(), root_, key_of(2)).ok());
  EXPECT_EQ(credentials_.sets, 2);
  // A key found missing is stored again; an entry that does not answer is forgotten.
  (void)credentials_.remove(kCredentialService, kDekEntryName);
  // The entry is gone although the record says that key 2 was stored. confirm_dek_in_keyring()
  // looks at the entry itself, notices the gap and writes the key back, the third write.
  ASSERT_TRUE(confirm_dek_in_keyring(dek_keyring(), root_, key_of(2)).ok());
  EXPECT_EQ(credentials_.sets, 3);
  EXPECT_EQ(keyring(), b64(key_of(2)));
  credentials_.get_error = "locked";
  EXPECT_FALSE(confirm_dek_in_keyring(dek_keyring(), root_, key_of(2)).ok());
  credentials_.get_error.reset();
  // The entry still holds key 2, but the failed confirm dropped the knowledge of it, so the key is
  // written once more: 3 becomes 4.
  ASSERT_TRUE(write_dek_mirror(dek_keyring(), root_, key_of(2)).ok());
  EXPECT_EQ(credentials_.sets, 4);
}

// Two questions are asked of the same folder: whether it holds data at all, and what probing with
// key 1 gives. One opened file outweighs any number of refusals, so kRefused means that something
// was readable and none of it opened.
TEST_F(DataKeyTest, ProbeOrderAndWhatCountsAsData) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> setup;
    // Separate from the probe result, as the two can differ: a folder named peers.enc counts as
    // data, but there is nothing in it to read, so the probe gives kNothingReadable.
    bool has_data;
    ProbeResult probe_of_key1;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&) {}, false, ProbeResult::kNothingReadable},
      {"only sessions, other key",
       [](const fs::path& r) { write_sealed(r / "sessions" / "a.blob", key_of(2), "s"); }, true,
       ProbeResult::kRefused},
      {"only sessions, this key",
       [](const fs::path& r) { write_sealed(r / "sessions" / "a.blob", key_of(1), "s"); }, true,
       ProbeResult::kOpened},
      {"only messages, this key",
       [](const fs::path& r) { write_sealed(r / "messages" / "c" / "m.blob", key_of(1), "m"); },
       true, ProbeResult::kOpened},
      {"only messages, other key",
       [](const fs::path& r) { write_sealed(r / "messages" / "c" / "m.blob", key_of(2), "m"); },
       true, ProbeResult::kRefused},
      {"message folders without records",
       [](const fs::path& r) {
         fs::create_directories(r / "messages" / "empty");
         // The name goes on after ".blob", as a half-finished write would leave it, so it is not a
         // record and key 2 on it is not a refusal.
         write_sealed(r / "messages" / "c" / "m.blob.tmp-0123456789ab", key_of(2), "m");
       },
       false, ProbeResult::kNothingReadable},
      {"groups: one of two opens",
       [](const fs::path& r) {
         // The first group is sealed with another key, so the probe has to go on to the second
         // file instead of stopping at one refusal.
         write_sealed(r / "groups" / "a.blob", key_of(2), "g");
         write_sealed(r / "groups" / "b.blob", key_of(1), "g");
       },
       true, ProbeResult::kOpened},
      {"groups refuse, membership opens",
       [](const fs::path& r) {
         write_sealed(r / "groups" / "a.blob", key_of(2), "g");
         write_sealed(r / "membership.enc", key_of(1), "m");
       },
       true, ProbeResult::kOpened},
      {"identity refuses, a message opens",
       [](const fs::path& r) {
         // A refusal by the identity file does not settle the matter either; the search goes on
         // through the other kinds down to the messages.
         write_sealed(r / "signal" / "identity_v1.blob", key_of(2), "i");
         write_sealed(r / "messages" / "c" / "m.blob", key_of(1), "m");
       },
       true, ProbeResult::kOpened},
      {"every kind refuses",
       [](const fs::path& r) {
         write_sealed(r / "signal" / "identity_v1.blob", key_of(2), "i");
         write_sealed(r / "groups" / "a.blob", key_of(2), "g");
         write_sealed(r / "membership.enc", key_of(2), "m");
         write_sealed(r / "peers.enc", key_of(2), "p");
         write_sealed(r / "sessions" / "s.blob", key_of(2), "s");
         write_sealed(r / "messages" / "c" / "m.blob", key_of(2), "m");
       },
       true, ProbeResult::kRefused},
      {"names that are not .blob",
       [](const fs::path& r) {
         // Three near misses: nothing before the extension, an extension in capitals, and a
         // further suffix after it. The match is case-sensitive and needs a name in front of
         // ".blob".
         write_sealed(r / "groups" / ".blob", key_of(2), "g");
         write_sealed(r / "groups" / "a.BLOB", key_of(2), "g");
         write_sealed(r / "sessions" / "a.blob.tmp", key_of(2), "g");
       },
       false, ProbeResult::kNothingReadable},
      {"peers.enc as a folder counts as data",
       [](const fs::path& r) { fs::create_directories(r / "peers.enc"); }, true,
       ProbeResult::kNothingReadable},
  };
  for (const auto& c : cases) {
    // A folder of its own for each case, so files from one case cannot count as data in the next.
    TempDir temp;
    ASSERT_TRUE(create_store_folders(temp.path()).ok());
    c.setup(temp.path());
    EXPECT_EQ(store_has_ciphertext(temp.path()), c.has_data) << c.name;
    EXPECT_EQ(probe_dek(temp.path(), key_of(1)), c.probe_of_key1) << c.name;
  }
}

TEST_F(DataKeyTest, ADamagedIdentityFileDoesNotCostTheStoreItsKey) {
  put_keyring(key_of(1));
  write_sealed(root_ / "signal" / "identity_v1.blob", key_of(1), "identity");
  write_sealed(root_ / "sessions" / "s.blob", key_of(1), "session");
  auto bytes = read_file_bytes(root_ / "signal" / "identity_v1.blob");
  ASSERT_TRUE(bytes.ok());
  (*bytes)[20] ^= 0x40;
  // One bit of byte 20 has been flipped, and the damaged bytes go back under the same name. The
  // session file still opens with key 1, which is enough to keep the key; otherwise one bad file
  // would send the whole store to quarantine.
  ASSERT_TRUE(write_file_atomic(root_ / "signal" / "identity_v1.blob", *bytes).ok());
  std::string log = select(result_);
  ASSERT_TRUE(result_.ok());
  EXPECT_TRUE(*result_ == key_of(1));
  EXPECT_EQ(log, "[tessarin] DEK loaded from keyring (verified against blobs=true)\n");
  EXPECT_TRUE(quarantine_folders().empty());
  EXPECT_EQ(open_text(root_ / "sessions" / "s.blob", key_of(1)), "session");
}

// Session files count as data on their own: the credential store's key does not open the only one,
// so it is given up and the file is quarantined.
TEST_F(DataKeyTest, SessionFilesAloneNowDecideTheKey) {
  put_keyring(key_of(1));
  write_sealed(root_ / "sessions" / "a.blob", key_of(2), "s");
  std::string log = select(result_);
  ASSERT_TRUE(result_.ok());
  EXPECT_FALSE(*result_ == key_of(1));
  EXPECT_EQ(quarantine_folders().size(), 1u);
}

// Despite its name, write_dek_mirror() writes to the credential store and creates no mirror file.
// A refused write comes back as an error with the store's own text at the end.
TEST_F(DataKeyTest, WriteDekMirrorOnlyStoresTheKey) {
  ASSERT_TRUE(write_dek_mirror(dek_keyring(), root_, key_of(4)).ok());
  EXPECT_EQ(keyring(), b64(key_of(4)));
  EXPECT_FALSE(fs::exists(root_ / "dek_mirror_v1"));
  credentials_.set_error = "denied";
  auto failed = write_dek_mirror(dek_keyring(), root_, key_of(5));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().command_text(), "local store error: keyring set: denied");
}

}  // namespace
}  // namespace tessarin::store
