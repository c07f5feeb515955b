/*
 * Tests opening and wiping the local store through the engine commands, on real folders and an
 * in-memory credential store. The fixture points LOCALAPPDATA at a private folder, so the default
 * root lies inside it. A restart is played by a second CryptoState that shares the folder and the
 * credentials: what it finds must have come from disk or from the stored key. Tests that need a
 * session first call init, then generate an identity, then call establish_with_self. Command
 * results are flattened to strings, so successes and errors are compared in the same way.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/app_data_folder.h"
#include "common/atomic_file.h"
#include "common/base64.h"
#include "crypto/session_ids.h"
#include "pairwise/identity_store.h"
#include "pairwise/session_persistence.h"
#include "platform/credentials/memory_credential_store.h"
#include "store/local_store.h"
#include "store/sealed_file.h"
#include "support/crypto_commands.h"
#include "support/engine_commands.h"
#include "unit/pairwise/pairwise_test_support.h"

namespace tessarin::store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The service and entry names under which the tests look up the store's data key, held there as
// base64.
constexpr std::string_view kService = "app.tessarin.desktop";
constexpr std::string_view kDekEntry = "local_db_dek_v1";

// LOCALAPPDATA points into a private folder for the test's lifetime.
struct StoreInitTest : ::testing::Test {
  TempDir dir;
  // Shared by all states of one test. This is what lets a later state open files sealed by an
  // earlier one.
  platform::MemoryCredentialStore credentials;
  crypto::CryptoState state;
  // Stays empty when the variable was not set, and TearDown then removes it again.
  std::string saved_env;
  void SetUp() override {
    if (const char* env = std::getenv("LOCALAPPDATA")) saved_env = env;
    setenv("LOCALAPPDATA", dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_env.empty()) {
      unsetenv("LOCALAPPDATA");
    } else {
      setenv("LOCALAPPDATA", saved_env.c_str(), 1);
    }
  }
  // The root init is expected to choose when the request names none.
  fs::path root() const { return dir.path() / "app.tessarin.desktop" / "local_store_v1"; }
  // Wraps the request object in the argument JSON and returns either the dumped answer or "ERR:"
  // plus the error text. The state is a parameter so that a test can open the same store from a
  // second one.
  std::string init(crypto::CryptoState& s, const std::string& request = "{}") {
    auto answer = tessarin::testing::run_engine_command(
        "local_store_init", s, credentials, testing::args_of("t", "{\"request\":" + request + "}"));
    return answer.ok() ? json::dump(answer.value()) : "ERR:" + answer.error();
  }
  // Works like init, but acts on the fixture's own state. A successful wipe reads "null".
  std::string wipe(const std::string& request) {
    auto answer = tessarin::testing::run_engine_command(
        "local_store_wipe", state, credentials,
        testing::args_of("t", "{\"request\":" + request + "}"));
    return answer.ok() ? json::dump(answer.value()) : "ERR:" + answer.error();
  }
  // Needs an identity under the handle id_local, so crypto_generate_identity must have run on the
  // state before. Returns the new session's handle, or an empty string when the command fails.
  std::string establish_with_self() {
    // A session to a peer whose bundle is our own: enough to have something to persist.
    json::Ordered bundle =
        tessarin::testing::run_pairwise_command("crypto_export_public_bundle", state,
                                                testing::args_of("t", R"({"handle":"id_local"})"))
            .value();
    json::Ordered request = {{"request",
                              {{"localHandle", "id_local"},
                               {"remoteBundle", bundle},
                               {"initiator", true},
                               {"peerUserId", "peer:1"},
                               {"peerDeviceId", nullptr}}}};
    auto answer = tessarin::testing::run_pairwise_command(
        "crypto_establish_session", state, testing::args_of("t", json::dump(request)));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns a string.
    EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error());
    return answer.ok() ? answer.value()["sessionHandle"].get<std::string>() : "";
  }
};

TEST_F(StoreInitTest, FirstInitCreatesTheStoreThenAnswersAlreadyReady) {
  std::string first = init(state);
  // The whole answer is compared, so the order of the fields is fixed as well as their values.
  EXPECT_EQ(first, "{\"ok\":true,\"rootPath\":\"" + root().string() +
                       "\",\"dekReady\":true,\"alreadyReady\":false,\"sessions\":[]}");
  for (const char* folder : {"messages", "sessions", "signal", "groups"})
    EXPECT_TRUE(fs::is_directory(root() / folder));
  auto stored = credentials.peek(kService, kDekEntry);
  ASSERT_TRUE(stored.has_value());
  // The key is 32 bytes once decoded; the entry itself holds base64 text.
  EXPECT_EQ(base64_decode(*stored)->size(), 32u);

  ASSERT_TRUE(tessarin::testing::run_pairwise_command("crypto_generate_identity", state,
                                                      testing::args_of("t", "{}"))
                  .ok());
  std::string handle = establish_with_self();
  // Opening an already open store is not an error. The answer then lists the sessions made since
  // the first call.
  std::string second = init(state);
  EXPECT_NE(second.find("\"alreadyReady\":true"), std::string::npos);
  EXPECT_NE(second.find("\"sessions\":[{\"handle\":\"" + handle + "\",\"peerUserId\":\"peer:1\""),
            std::string::npos);
}

// Another local user must not list who the person talks to (sessions/) nor when (messages/).
TEST_F(StoreInitTest, EveryFolderOfAFirstStartIsTheOwnersAlone) {
  ASSERT_EQ(init(state).rfind("{\"ok\":true", 0), 0u);
  ASSERT_TRUE(tessarin::testing::run_pairwise_command("crypto_generate_identity", state,
                                                      testing::args_of("t", "{}"))
                  .ok());
  establish_with_self();
  // Storing a message creates the conversation's own folder under messages, one level deeper than
  // what init makes. The loop below must see that folder too.
  auto put = tessarin::testing::run_engine_command(
      "local_store_put_message", state, credentials,
      testing::args_of("t", R"({"request":{"id":"m1","conversationId":"dm:peer","serverTs":1,)"
                            R"("sendState":"sent","payload":"p"}})"));
  ASSERT_TRUE(put.ok()) << put.error();

  // The walk under root yields neither root itself nor its parent, so both are added by hand.
  std::vector<fs::path> folders = {root().parent_path(), root()};
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  EXPECT_GE(folders.size(), 7u);  // app data, root, messages, messages/dm_peer, sessions, ...
  bool saw_conversation = false;
  for (const fs::path& folder : folders) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    // The mask keeps the setuid, setgid and sticky bits along with the nine permission bits, so
    // the mode must be exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    saw_conversation = saw_conversation || folder.parent_path().filename() == "messages";
  }
  // Guards against the loop passing without having met a conversation folder.
  EXPECT_TRUE(saw_conversation);
}

TEST_F(StoreInitTest, ANewProcessRestoresIdentityAndSessions) {
  init(state);
  json::Ordered identity = tessarin::testing::run_pairwise_command(
                               "crypto_generate_identity", state, testing::args_of("t", "{}"))
                               .value();
  std::string handle = establish_with_self();

  crypto::CryptoState next;  // a later start of the program, same credential store
  std::string answer = init(next);
  EXPECT_NE(answer.find("\"alreadyReady\":false"), std::string::npos);
  EXPECT_NE(answer.find("\"handle\":\"" + handle + "\""), std::string::npos);
  // On a state that already has an identity the command answers with that one, so equal answers
  // prove that it was restored and not made anew.
  EXPECT_EQ(tessarin::testing::run_pairwise_command("crypto_generate_identity", next,
                                                    testing::args_of("t", "{}"))
                .value(),
            identity);
  EXPECT_EQ(next.store->sessions.count(handle), 1u);
}

TEST_F(StoreInitTest, RootOutsideTheAllowedAreasFallsBackToTheDefault) {
  // A disallowed root is not an error: the store opens at the default root, and the answer names
  // the path really used.
  std::string answer = init(state, R"({"rootPath":"/var/tmp-not-allowed/x"})");
  EXPECT_NE(answer.find("\"rootPath\":\"" + root().string() + "\""), std::string::npos) << answer;
}

// A root outside the app data folder becomes a store only when it is empty (or missing) at
// its first opening, which leaves the store's marker; a folder holding anything else is refused
// and left as it was.
TEST_F(StoreInitTest, ARootOutsideTheAppDataFolderMustBeTheStoresOwn) {
  // Holds a messages folder, as a store would, plus a file of its own. The likeness must not be
  // enough to have it accepted.
  const fs::path foreign = dir.path() / "foreign";
  fs::create_directories(foreign / "messages" / "keep");
  ASSERT_TRUE(write_file_atomic(foreign / "notes.txt", std::string_view("mine")).ok());
  const fs::path empty = dir.path() / "empty";
  fs::create_directories(empty);
  const fs::path in_app_data = dir.path() / "app.tessarin.desktop" / "elsewhere";
  // The expected error quotes the path character for character, so the canonical form is used
  // here.
  const fs::path temp = canonical_store_path(temporary_folder());
  // The fields accepted and marked differ in one row: a root inside the app data folder is
  // accepted but gets no marker file.
  const struct {
    const char* name;
    fs::path root;
    bool accepted;
    bool marked;
  } cases[] = {
      {"the temporary folder itself", temp, false, false},
      {"a folder of another program", foreign, false, false},
      {"a missing folder", dir.path() / "fresh" / "store", true, true},
      {"an empty folder", empty, true, true},
      {"a folder inside the app data folder", in_app_data, true, false},
  };
  for (const auto& c : cases) {
    // A new state for each row, since an open store would answer for the root it already has.
    crypto::CryptoState s;
    std::string answer = init(s, json::dump(json::Ordered{{"rootPath", c.root.string()}}));
    if (c.accepted) {
      EXPECT_NE(answer.find("\"rootPath\":\"" + c.root.string() + "\""), std::string::npos)
          << c.name << ": " << answer;
    } else {
      EXPECT_EQ(answer, "ERR:local store error: store root " + c.root.string() +
                            " holds other files and no store marker")
          << c.name;
    }
    EXPECT_EQ(fs::exists(c.root / "store_root_v1"), c.marked) << c.name;
  }
  // The refused folder keeps its four bytes of "mine" and gains no store folders.
  EXPECT_EQ(read_file_bytes(foreign / "notes.txt").value().size(), 4u);
  EXPECT_FALSE(fs::exists(foreign / "sessions"));
  EXPECT_TRUE(fs::is_directory(foreign / "messages" / "keep"));

  // A marked store opens again at a later start, and is wiped only while it holds its marker.
  std::string reopened = init(state, json::dump(json::Ordered{{"rootPath", empty.string()}}));
  EXPECT_NE(reopened.find("\"alreadyReady\":false"), std::string::npos) << reopened;
  // Something for the wipe to delete, so that its survival below shows the refusal came before any
  // removal.
  fs::create_directories(empty / "messages" / "c1");
  // The store is still open in memory here. The wipe must look for the marker on disk again and
  // not rely on the check made at opening.
  fs::remove(empty / "store_root_v1");
  EXPECT_EQ(wipe("{}"), "ERR:local store error: store root " + empty.string() +
                            " holds other files and no store marker");
  EXPECT_TRUE(fs::is_directory(empty / "messages" / "c1"));
}

TEST_F(StoreInitTest, WipeNeedsAStoreAndKeepsTheIdentityOnDisk) {
  // Before init there is no root to act on, and the wipe reports that.
  EXPECT_EQ(wipe("{}"), "ERR:local store not initialized");
  init(state);
  json::Ordered identity = tessarin::testing::run_pairwise_command(
                               "crypto_generate_identity", state, testing::args_of("t", "{}"))
                               .value();
  establish_with_self();
  // Without this folder messages would be empty anyway, and the check after the wipe would prove
  // nothing.
  fs::create_directories(root() / "messages" / "c1");
  EXPECT_EQ(wipe("{}"), "null");
  // The sessions go from memory as well as from disk; otherwise a later save could write them
  // back.
  EXPECT_TRUE(state.store->sessions.empty());
  EXPECT_TRUE(fs::is_empty(root() / "sessions"));
  EXPECT_TRUE(fs::is_empty(root() / "messages"));
  // The identity in memory is written again, so a restart finds the same one.
  crypto::CryptoState next;
  init(next);
  EXPECT_EQ(tessarin::testing::run_pairwise_command("crypto_generate_identity", next,
                                                    testing::args_of("t", "{}"))
                .value(),
            identity);
}

TEST_F(StoreInitTest, WipeWithNewKeyStoresItBeforeUsingIt) {
  init(state);
  ASSERT_TRUE(tessarin::testing::run_pairwise_command("crypto_generate_identity", state,
                                                      testing::args_of("t", "{}"))
                  .ok());
  std::string old_key = *credentials.peek(kService, kDekEntry);

  // Makes storing the new key fail. If the wipe switched keys first, files would be sealed under a
  // key that no later start could find.
  credentials.set_error = "the keyring is locked";
  std::string refused = wipe(R"({"deleteDek":true})");
  EXPECT_EQ(refused, "ERR:local store error: keyring set: the keyring is locked");
  EXPECT_EQ(credentials.peek(kService, kDekEntry), old_key);  // the old key is still stored
  // The key in memory is also still the old one, so memory and credential store agree after the
  // refusal.
  EXPECT_EQ(base64_encode({state.local_store->dek.data(), 32}), old_key);

  credentials.set_error.reset();
  EXPECT_EQ(wipe(R"({"deleteDek":true})"), "null");
  std::string new_key = *credentials.peek(kService, kDekEntry);
  EXPECT_NE(new_key, old_key);
  // After success both places hold the same new key.
  EXPECT_EQ(base64_encode({state.local_store->dek.data(), 32}), new_key);
  // Files written now open at the next start under the stored key.
  crypto::CryptoState next;
  init(next);
  // Finding the identity proves that its file was written again under the new key.
  EXPECT_EQ(next.store->identities.count("id_local"), 1u);
}

// A root in the temporary folder that someone else prepared as a store, with their own key in
// its dek_mirror_v1 and a file sealed under it: opening it does not put that key in the
// credential entry, so the person's own store still opens at the next start.
TEST_F(StoreInitTest, AKeyFoundInATemporaryRootNeverReplacesTheStoredOne) {
  init(state);
  json::Ordered identity = tessarin::testing::run_pairwise_command(
                               "crypto_generate_identity", state, testing::args_of("t", "{}"))
                               .value();
  const std::string own_key = *credentials.peek(kService, kDekEntry);

  const fs::path planted = dir.path() / "planted";
  LocalStore theirs;
  theirs.root = planted;
  // A fixed key, easy to rebuild: the bytes run 0, 7, 14 and so on up to 217 at index 31, so none
  // overflows.
  for (std::size_t i = 0; i < theirs.dek.size(); ++i)
    theirs.dek.bytes[i] = static_cast<std::uint8_t>(7 * i);
  fs::create_directories(planted);
  // The marker gets the planted folder past the check for foreign files, so the test reaches the
  // handling of keys.
  ASSERT_TRUE(write_file_atomic(planted / "store_root_v1", std::string_view("x")).ok());
  ASSERT_TRUE(
      write_file_atomic(planted / "dek_mirror_v1", base64_encode(crypto::view(theirs.dek))).ok());
  // Sealed under the planted key, so this file opens only with the key from dek_mirror_v1 and not
  // with the person's own.
  auto sealed = seal_store_file(theirs, crypto::as_bytes(std::string_view(R"({"accepted":{}})")));
  ASSERT_TRUE(sealed.ok());
  ASSERT_TRUE(write_file_atomic(planted / "membership.enc", *sealed).ok());

  crypto::CryptoState other;
  // The planted root does open. What is being tested is that the credential entry stays the same
  // while it does.
  const std::string opened = init(other, json::dump(json::Ordered{{"rootPath", planted.string()}}));
  EXPECT_NE(opened.find("\"rootPath\":\"" + planted.string() + "\""), std::string::npos) << opened;
  EXPECT_EQ(credentials.peek(kService, kDekEntry), own_key);
  // Saying it again for the open root, and a later save, store nothing either.
  EXPECT_NE(init(other, json::dump(json::Ordered{{"rootPath", planted.string()}}))
                .find("\"alreadyReady\":true"),
            std::string::npos);
  EXPECT_EQ(credentials.peek(kService, kDekEntry), own_key);

  // Back at the default root with a new state: the stored key must still open the person's files
  // and give the same identity.
  crypto::CryptoState next;
  EXPECT_NE(init(next).find("\"alreadyReady\":false"), std::string::npos);
  EXPECT_EQ(credentials.peek(kService, kDekEntry), own_key);
  EXPECT_EQ(tessarin::testing::run_pairwise_command("crypto_generate_identity", next,
                                                    testing::args_of("t", "{}"))
                .value(),
            identity);
  for (const auto& entry : fs::directory_iterator(root()))
    EXPECT_EQ(entry.path().filename().string().find("quarantine"), std::string::npos);
}

// A root in the temporary folder is the person's own only when it and every folder above it
// up to the temporary folder belong to them and nobody else can write there.
TEST_F(StoreInitTest, ATemporaryRootAnotherUserOwnsOrCanWriteIsRefused) {
  // Giving a folder to another user needs root, so without it the test fails here at once.
  ASSERT_EQ(::geteuid(), 0u) << "making a folder of another user needs root";
  constexpr uid_t kOtherUser = 65534;
  const fs::path theirs = dir.path() / "theirs";
  fs::create_directories(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  const fs::path open_to_all = dir.path() / "open";
  fs::create_directories(open_to_all);
  // Set explicitly because the umask may have removed write bits when the folder was created.
  fs::permissions(open_to_all, fs::perms::all);
  const fs::path shared = dir.path() / "shared";
  fs::create_directories(shared);
  // The sticky bit limits who may delete entries but still lets others create them, so such a
  // folder is refused too.
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const fs::path group_writable = dir.path() / "group";
  fs::create_directories(group_writable);
  fs::permissions(group_writable, fs::perms::owner_all | fs::perms::group_all);
  // root is what the request asks for and folder is the one the error blames. For theirs/store the
  // blame falls on the parent, theirs, because the root itself does not exist yet.
  const struct {
    fs::path root;
    fs::path folder;
    const char* fault;
  } cases[] = {
      {theirs, theirs, " belongs to another user"},
      {theirs / "store", theirs, " belongs to another user"},
      {open_to_all, open_to_all, " can be written by other users"},
      {shared / "store", shared, " can be written by other users"},
      {group_writable, group_writable, " can be written by other users"},
  };
  for (const auto& c : cases) {
    crypto::CryptoState s;
    EXPECT_EQ(init(s, json::dump(json::Ordered{{"rootPath", c.root.string()}})),
              "ERR:local store error: store root " + c.root.string() +
                  " refused: " + c.folder.string() + c.fault);
    // A refusal comes before anything is written, so neither the marker nor the store folders
    // appear.
    EXPECT_FALSE(fs::exists(c.root / "store_root_v1")) << c.root;
    EXPECT_FALSE(fs::exists(c.root / "messages")) << c.root;
  }
  // A store this user made there before is refused as well once another user can write it.
  const fs::path mine = dir.path() / "mine";
  crypto::CryptoState s;
  EXPECT_NE(init(s, json::dump(json::Ordered{{"rootPath", mine.string()}})).find("\"ok\":true"),
            std::string::npos);
  // Adds one bit and keeps the rest, so write access for others is the only change since the
  // folder was accepted.
  fs::permissions(mine, fs::perms::others_write, fs::perm_options::add);
  // A new state, so the root goes through the checks of a first opening again.
  crypto::CryptoState later;
  EXPECT_EQ(init(later, json::dump(json::Ordered{{"rootPath", mine.string()}})),
            "ERR:local store error: store root " + mine.string() + " refused: " + mine.string() +
                " can be written by other users");
}

}  // namespace
}  // namespace tessarin::store
