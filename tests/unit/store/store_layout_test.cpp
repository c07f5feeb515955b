/*
 * Runs the store's folder handling against real folders under a TempDir: choosing a root from a
 * request and the environment, opening a store there, wiping its crypto files and making
 * quarantine folders. The opening tests write sealed files first and then open with key_of(1), so
 * the key used for sealing decides whether a file can be unsealed. Two outcomes are kept apart: a
 * peers.enc that cannot be unsealed moves to quarantine and the opening goes on, while a cache
 * file that unseals but does not parse makes the opening fail and stays in place. The wipe tests
 * look at both the disk and the caches in memory.
 */
#include "store/store_layout.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/local_store_open.h"
#include "group/membership_file.h"
#include "pairwise/peer_identity.h"
#include "store/quarantine.h"
#include "unit/store/store_fixture.h"

namespace tessarin::store {
namespace {

namespace fs = std::filesystem;
using testing::key_of;
using testing::open_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_sealed;

// Points LOCALAPPDATA and TMPDIR at two sibling folders inside one temporary folder. Whatever else
// a test puts in that folder, such as outside, therefore lies beyond both areas in which a root
// may be requested.
class StoreRootTest : public ::testing::Test {
 protected:
  StoreRootTest()
      : app_data_base_(make(temp_.path() / "appdata")),
        tmp_(make(temp_.path() / "tmp")),
        local_(ScopedEnv("LOCALAPPDATA", app_data_base_.string())),
        tmpdir_(ScopedEnv("TMPDIR", tmp_.string())) {}

  // The folder is created first because fs::canonical fails on a path that does not exist.
  // Canonical bases keep the expected paths equal to the resolved ones even where the system's
  // temporary folder is itself reached through a link.
  static fs::path make(const fs::path& path) {
    fs::create_directories(path);
    return fs::canonical(path);
  }
  fs::path default_root() const {
    return app_data_base_ / "app.tessarin.desktop" / "local_store_v1";
  }

  // Members are initialised in declaration order, and the constructor relies on it: temp_ supplies
  // the two folders, and their paths supply the values of the two overrides. Destruction runs in
  // reverse, so the overrides end before the folder goes.
  TempDir temp_;
  fs::path app_data_base_;
  fs::path tmp_;
  ScopedEnv local_;
  ScopedEnv tmpdir_;
};

TEST_F(StoreRootTest, RequestedRootsInsideTheAllowedAreasAreUsedOthersFallBackToTheDefault) {
  fs::create_directories(temp_.path() / "outside");
  fs::create_symlink(temp_.path() / "outside", tmp_ / "link-out");
  const fs::path app = default_root().parent_path();
  // Pairs of requested root and expected result; a refused request is no error but yields the
  // default root. With its dots resolved, tmp_/a/../../outside is temp_/outside, which has left
  // the temporary folder, and tmp_/a/.. is tmp_ itself, which falls back too, so a root has to lie
  // below the temporary folder.
  const std::vector<std::pair<std::optional<std::string>, fs::path>> cases = {
      {std::nullopt, default_root()},
      {default_root().string(), default_root()},
      {(default_root() / "inner").string(), default_root() / "inner"},
      {(default_root().string() + "/"), default_root()},
      {(app / "sibling").string(), app / "sibling"},
      {(tmp_ / "t1").string(), tmp_ / "t1"},
      {(temp_.path() / "outside" / "x").string(), default_root()},
      {"/etc/tessarin", default_root()},
      // A sibling of the default root lies inside the app data folder and is used; a text
      // prefix that does not end at a component boundary is not inside anything.
      {default_root().string() + "x", default_root().parent_path() / "local_store_v1x"},
      {app.string() + "x", default_root()},
      {tmp_.string() + "x", default_root()},
      {(tmp_ / "a" / ".." / ".." / "outside").string(), default_root()},
      {(tmp_ / "a" / "..").string(), default_root()},
      {"relative/root", default_root()},
      {"", default_root()},
      // The check runs on the canonical form: a link inside the temporary folder that leads
      // out of it does not take the store along.
      {(tmp_ / "link-out" / "store").string(), default_root()},
  };
  for (const auto& [requested, expected] : cases) {
    auto root = resolve_store_root(requested);
    ASSERT_TRUE(root.ok()) << requested.value_or("<none>");
    EXPECT_EQ(*root, expected) << requested.value_or("<none>");
  }
}

TEST_F(StoreRootTest, TheAppDataFolderFollowsTheEnvironmentAndFailsWithoutAny) {
  {
    // A relative LOCALAPPDATA is passed over and the base comes from XDG_DATA_HOME. The block ends
    // both overrides before the next combination is set.
    ScopedEnv relative("LOCALAPPDATA", "relative/base");
    ScopedEnv xdg("XDG_DATA_HOME", (temp_.path() / "xdg").string());
    auto root = default_store_root();
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(*root, temp_.path() / "xdg" / "app.tessarin.desktop" / "local_store_v1");
  }
  {
    // With neither variable set, the base becomes .local/share under HOME.
    ScopedEnv unset_local("LOCALAPPDATA", std::nullopt);
    ScopedEnv unset_xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", (temp_.path() / "home").string());
    auto root = default_store_root();
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(*root, temp_.path() / "home" / ".local" / "share" / "app.tessarin.desktop" /
                         "local_store_v1");
  }
  ScopedEnv unset_local("LOCALAPPDATA", std::nullopt);
  ScopedEnv unset_xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv unset_home("HOME", std::nullopt);
  // TMPDIR is still set here, so tmp_/t would otherwise be an accepted request. It fails like the
  // missing request does: an app data folder has to be found even when the default root is not the
  // one wanted.
  for (const auto& requested :
       {std::optional<std::string>{}, std::optional<std::string>{(tmp_ / "t").string()}}) {
    auto root = resolve_store_root(requested);
    ASSERT_FALSE(root.ok());
    EXPECT_EQ(root.error().command_text(),
              "local store error: could not resolve app data directory");
  }
}

TEST(OpenLocalStore, CreatesTheFoldersAndStartsWithEmptyCaches) {
  TempDir temp;
  // Neither deep nor root exists yet, so the opening has to create the parents as well.
  const fs::path root = temp.path() / "deep" / "root";
  auto store = engine::open_local_store(root, key_of(1));
  ASSERT_TRUE(store.ok()) << store.error().message();
  for (const char* name : {"messages", "sessions", "signal", "groups"})
    EXPECT_TRUE(fs::is_directory(root / name)) << name;
  EXPECT_TRUE(store->peers.empty());
  EXPECT_TRUE(store->membership.empty());
  EXPECT_EQ(store->root, root);
  EXPECT_TRUE(store->dek == key_of(1));
}

TEST(OpenLocalStore, LoadsBothCachesUnderItsKey) {
  TempDir temp;
  write_sealed(
      temp.path() / "peers.enc", key_of(1),
      R"({"peers":{"u1":{"peerUserId":"u1","identityPublicB64":"K","deviceId":null,"trusted":false,)"
      R"("safetyAckedAt":5,"pendingIdentityPublicB64":null}}})");
  // The list is unsorted and repeats a. The check below expects it back exactly so, which means
  // that loading neither sorts nor drops duplicates.
  write_sealed(temp.path() / "membership.enc", key_of(1), R"({"accepted":{"c1":["b","a","a"]}})");
  auto store = engine::open_local_store(temp.path(), key_of(1));
  ASSERT_TRUE(store.ok()) << store.error().message();
  // The count is asserted before the lookups, because operator[] on a map inserts a default entry
  // for a missing key and the checks would then read that entry.
  ASSERT_EQ(store->peers.count("u1"), 1u);
  EXPECT_FALSE(store->peers["u1"].trusted);
  EXPECT_EQ(store->peers["u1"].safety_acked_at, 5);
  EXPECT_EQ(store->membership["c1"], (std::vector<std::string>{"b", "a", "a"}));
}

TEST(OpenLocalStore, CacheFilesUnderAnotherKeyAreSetAsideAndTheCachesStartEmpty) {
  TempDir temp;
  const std::string peers = R"({"peers":{}})";
  write_sealed(temp.path() / "peers.enc", key_of(9), peers);
  write_sealed(temp.path() / "membership.enc", key_of(9), R"({"accepted":{}})");
  ::testing::internal::CaptureStderr();
  auto store = engine::open_local_store(temp.path(), key_of(1));
  // The capture ends before the first assertion, since a failing ASSERT returns from the test at
  // once and would leave stderr captured for the tests after it.
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(store.ok()) << store.error().message();
  EXPECT_TRUE(store->peers.empty());
  EXPECT_FALSE(fs::exists(temp.path() / "peers.enc"));
  EXPECT_FALSE(fs::exists(temp.path() / "membership.enc"));
  // peers.enc is kept, whole, in a quarantine folder.
  std::vector<fs::path> quarantined;
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    if (entry.path().filename().string().starts_with("quarantine_dek_mismatch_"))
      quarantined.push_back(entry.path());
  }
  // One opening makes one folder although two files were unusable. The ASSERT also guards the
  // index 0 below against an empty list.
  ASSERT_EQ(quarantined.size(), 1u);
  EXPECT_EQ(open_text(quarantined[0] / "peers.enc", key_of(9)), peers);
  EXPECT_EQ(log,
            "[tessarin] quarantined unloadable store data under " + quarantined[0].string() + "\n");
}

TEST(OpenLocalStore, DamagedPeerFilesAreKeptByteForByteAndOtherFilesAreUntouched) {
  // Four ways to spoil a file that was sealed under the right key. They are treated like a key
  // mismatch, down to the folder's name, because in either case the file cannot be unsealed.
  const std::vector<std::pair<const char*, std::function<void(crypto::Bytes&)>>> damages = {
      {"truncated", [](crypto::Bytes& b) { b.resize(b.size() - 1); }},
      {"flipped bit", [](crypto::Bytes& b) { b[20] ^= 0x08; }},
      {"wrong magic", [](crypto::Bytes& b) { b[0] = 'X'; }},
      {"too short", [](crypto::Bytes& b) { b.resize(31); }},
  };
  for (const auto& [name, damage] : damages) {
    // A fresh folder for each case keeps one case's quarantine out of the next one's search.
    TempDir temp;
    write_sealed(temp.path() / "peers.enc", key_of(1), R"({"peers":{}})");
    write_sealed(temp.path() / "membership.enc", key_of(1), R"({"accepted":{"c":["u"]}})");
    write_sealed(temp.path() / "signal" / "identity_v1.blob", key_of(1), "identity");
    auto bytes = read_file_bytes(temp.path() / "peers.enc");
    ASSERT_TRUE(bytes.ok());
    // The damage is done to the bytes in memory, which are then written back. The same buffer
    // later serves as the expected content, so the comparison shows that quarantine keeps the
    // damaged bytes unchanged.
    damage(*bytes);
    ASSERT_TRUE(write_file_atomic(temp.path() / "peers.enc", *bytes).ok());
    ::testing::internal::CaptureStderr();
    auto store = engine::open_local_store(temp.path(), key_of(1));
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store.ok()) << name;
    // The intact membership.enc holds one entry, c, and it is loaded even though the file beside
    // it was set aside.
    EXPECT_EQ(store->membership.size(), 1u) << name;
    EXPECT_EQ(open_text(temp.path() / "signal" / "identity_v1.blob", key_of(1)), "identity")
        << name;
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
      if (entry.path().filename().string().starts_with("quarantine_dek_mismatch_")) {
        kept = read_file_bytes(entry.path() / "peers.enc").value() == *bytes;
      }
    }
    EXPECT_TRUE(kept) << name;
  }
}

TEST(OpenLocalStore, CacheFilesThatOpenButDoNotParseFailTheOpeningAndStay) {
  // These texts are sealed under the right key, so unsealing succeeds and the fault lies in the
  // JSON: no peers object, a peer record lacking several fields, plain text, a list where an
  // object is expected, and a text that breaks off.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"peers.enc", R"({"other":1})"},
      {"peers.enc", R"({"peers":{"u1":{"peerUserId":"u1","identityPublicB64":"K"}}})"},
      {"peers.enc", "not json"},
      {"membership.enc", R"({"accepted":[1]})"},
      {"membership.enc", "{"},
  };
  for (const auto& [file, plaintext] : cases) {
    TempDir temp;
    write_sealed(temp.path() / file, key_of(1), plaintext);
    auto store = engine::open_local_store(temp.path(), key_of(1));
    ASSERT_FALSE(store.ok()) << file << " " << plaintext;
    EXPECT_EQ(store.error().kind, crypto::CryptoError::Kind::kLocalStoreError);
    EXPECT_NE(store.error().message().find(" at line 1 column "), std::string::npos)
        << store.error().message();
    // Reading the file in its old place under the same key shows that it was neither moved nor
    // changed.
    EXPECT_EQ(open_text(temp.path() / file, key_of(1)), plaintext);
  }
}

TEST(OpenLocalStore, ARootThatIsAFileFailsWithTheIoError) {
  TempDir temp;
  ASSERT_TRUE(write_file_atomic(temp.path() / "plain", std::string_view("x")).ok());
  auto store = engine::open_local_store(temp.path() / "plain", key_of(1));
  ASSERT_FALSE(store.ok());
  // ENOTDIR has the number 20 on Linux. The store error carries the system's text and number
  // behind its own prefix.
  EXPECT_EQ(store.error().command_text(), "local store error: Not a directory (os error 20)");
}

TEST(WipeCryptoFiles, RemovesTheCryptoFilesKeepsMessagesAndRecreatesTheFolders) {
  TempDir temp;
  auto opened = engine::open_local_store(temp.path(), key_of(1));
  ASSERT_TRUE(opened.ok());
  LocalStore store = std::move(opened).value();
  write_sealed(temp.path() / "sessions" / "s.blob", key_of(1), "s");
  write_sealed(temp.path() / "signal" / "identity_v1.blob", key_of(1), "i");
  // A file one level further down makes the wipe of groups work through a subfolder, not just a
  // flat list of files.
  write_sealed(temp.path() / "groups" / "g" / "nested.blob", key_of(1), "g");
  write_sealed(temp.path() / "messages" / "c" / "m.blob", key_of(1), "m");
  write_sealed(temp.path() / "opened" / "s.blob", key_of(1), "answers");
  ASSERT_TRUE(write_file_atomic(temp.path() / "dek_mirror_v1", std::string_view("mirror")).ok());
  ASSERT_TRUE(pairwise::store_peer_identity(store, "u1", "K", std::nullopt, std::nullopt).ok());
  // The map gets an entry before it is saved, so that finding it empty after the wipe is the
  // wipe's doing.
  store.membership["c"] = {"u1"};
  ASSERT_TRUE(group::save_membership(store).ok());

  ASSERT_TRUE(wipe_crypto_files(store).ok());
  for (const char* name : {"sessions", "signal", "groups"}) {
    EXPECT_TRUE(fs::is_directory(temp.path() / name)) << name;
    EXPECT_TRUE(fs::is_empty(temp.path() / name)) << name;
  }
  EXPECT_FALSE(fs::exists(temp.path() / "peers.enc"));
  EXPECT_FALSE(fs::exists(temp.path() / "membership.enc"));
  EXPECT_FALSE(fs::exists(temp.path() / "opened"));
  EXPECT_TRUE(fs::exists(temp.path() / "messages" / "c" / "m.blob"));
  EXPECT_TRUE(fs::exists(temp.path() / "dek_mirror_v1"));
  EXPECT_TRUE(store.peers.empty());
  EXPECT_TRUE(store.membership.empty());

  // Again, with the folders already gone.
  for (const char* name : {"sessions", "signal", "groups"}) fs::remove_all(temp.path() / name);
  // A repeated wipe finds neither cache files nor folders. It has to take that as nothing left to
  // remove, not as a failure, and still make the folders.
  ASSERT_TRUE(wipe_crypto_files(store).ok());
  for (const char* name : {"sessions", "signal", "groups"})
    EXPECT_TRUE(fs::is_directory(temp.path() / name));
}

TEST(WipeCryptoFiles, AFailedRemovalIsReportedAndTheCachesStay) {
  TempDir temp;
  auto opened = engine::open_local_store(temp.path(), key_of(1));
  ASSERT_TRUE(opened.ok());
  LocalStore store = std::move(opened).value();
  store.membership["c"] = {"u1"};
  // A folder where the file should be cannot be unlinked.
  fs::create_directories(temp.path() / "peers.enc" / "inner");
  auto wiped = wipe_crypto_files(store);
  ASSERT_FALSE(wiped.ok());
  EXPECT_EQ(wiped.error().command_text(), "local store error: Is a directory (os error 21)");
  // The cached entry survives the failed wipe, so memory is not emptied while files may remain on
  // disk. A caller can see the error and still work with the store it had.
  EXPECT_EQ(store.membership.size(), 1u);
}

TEST(Quarantine, ANewFolderNeverReplacesAnEarlierOne) {
  TempDir temp;
  auto first = create_quarantine_folder(temp.path());
  auto second = create_quarantine_folder(temp.path());
  auto third = create_quarantine_folder(temp.path());
  ASSERT_TRUE(first.ok() && second.ok() && third.ok());
  EXPECT_TRUE(first->filename().string().starts_with("quarantine_dek_mismatch_"));
  EXPECT_NE(*first, *second);
  EXPECT_NE(*second, *third);
  // The third comparison is needed because the first two would still let the third folder equal
  // the first. Distinct folders keep a later quarantine from overwriting files kept by an earlier
  // one.
  EXPECT_NE(*first, *third);
}

}  // namespace
}  // namespace tessarin::store
