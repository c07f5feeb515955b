// A store on a small tmpfs that fills up: every state write that fails is the command's answer,
// memory stays as it was, and what a restart finds agrees with what was answered. Needs the
// right to mount (root); skipped otherwise, failed under CI=true.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/json_value.h"
#include "platform/credentials/memory_credential_store.h"
#include "support/crypto_commands.h"
#include "support/engine_commands.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;
using json::Ordered;

CommandArgs args_of(const Ordered& value) {
  return CommandArgs{"test", json::Value::from_json(value), false};
}

// Folds both outcomes into one string, so a single comparison checks success or failure together
// with the content. The "ERR:" prefix keeps an error apart from a dumped JSON value.
std::string text(const CommandAnswer& answer) {
  return answer.ok() ? json::dump(answer.value()) : "ERR:" + answer.error();
}

// Gives each test a small file system of its own to fill. Tests open the store with init(), use up
// the space with fill(), give it back with free_space(), and play a restart by opening the same
// root with a new CryptoState.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = temp_.path() / "disk";
    fs::create_directories(disk_);
    // Private like any store root in the temporary folder must be (a tmpfs is 1777 by default).
    bool mounted = ::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
    // Read straight after the mount, because a later library call may overwrite errno before the
    // message is built.
    int error = mounted ? 0 : errno;
    TESSARIN_REQUIRE_ENVIRONMENT(mounted, "cannot mount a tmpfs: " << std::strerror(error));
    // Reached only with the mount in place. TearDown also runs after a skipped SetUp, and this
    // flag keeps it from unmounting something that was never mounted.
    mounted_ = true;
  }
  void TearDown() override {
    // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open. This
    // happens before temp_ is destroyed with the fixture.
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }

  // The store gets a folder below the mount point, so the filler files lie beside it and are not
  // part of what it opens.
  fs::path root() const { return disk_ / "store"; }

  std::string init(crypto::CryptoState& state) {
    return text(tessarin::testing::run_engine_command(
        "local_store_init", state, credentials_,
        args_of({{"request", {{"rootPath", root().string()}}}})));
  }
  // Fills the file system up to its last byte.
  void fill() {
    // Whole blocks of 4096 bytes use up most of the space quickly. Each one is flushed because a
    // buffered write would seem to succeed; the failed flush marks the stream bad, and the next
    // write ends the loop.
    std::ofstream filler(disk_ / "filler", std::ios::binary | std::ios::app);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
    filler.close();
    // Single bytes then take whatever a whole block no longer fitted into, so that even a very
    // small write finds no room.
    std::ofstream bytes(disk_ / "filler-bytes", std::ios::binary);
    while (bytes.put('x')) bytes.flush();
  }
  // Removes only the fillers, so the store is left exactly as the failed commands left it.
  void free_space() {
    fs::remove(disk_ / "filler");
    fs::remove(disk_ / "filler-bytes");
  }

  tessarin::testing::TempDir temp_;
  // Declared after temp_, whose path it reads while being constructed. Destruction runs in
  // reverse, so the variable is dealt with before the folder.
  tessarin::testing::ScopedEnv env_{"LOCALAPPDATA", temp_.path().string()};
  fs::path disk_;
  bool mounted_ = false;
  // Belongs to the fixture and not to a CryptoState, so a state that plays a restart meets the
  // same credentials as the one before it.
  platform::MemoryCredentialStore credentials_;
};

TEST_F(FullDisk, FailedStateWritesAreTheAnswerAndChangeNothing) {
  crypto::CryptoState state;
  ASSERT_EQ(init(state).rfind("{\"ok\":true", 0), 0u);
  ASSERT_TRUE(tessarin::testing::run_pairwise_command("crypto_generate_identity", state,
                                                      args_of(Ordered::object()))
                  .ok());
  // Taken while there is still room, as the reference for the comparison after the failed writes.
  const std::string bundle = text(tessarin::testing::run_pairwise_command(
      "crypto_export_upload_bundle", state, args_of({{"handle", "id_local"}})));
  ASSERT_TRUE(
      tessarin::testing::run_engine_command("crypto_group_init", state, credentials_,
                                            args_of({{"request",
                                                      {{"conversationId", "g"},
                                                       {"localUserId", "alice"},
                                                       {"initialMemberIds", {"alice", "bob"}}}}}))
          .ok());

  fill();
  // Error 28 is ENOSPC. The four commands below write different parts of the store, yet each must
  // answer with this same text.
  const std::string full = "ERR:local store error: No space left on device (os error 28)";
  EXPECT_EQ(text(tessarin::testing::run_pairwise_command(
                "crypto_generate_opk_batch", state,
                args_of({{"request", {{"handle", "id_local"}, {"count", 5}}}}))),
            full);
  EXPECT_EQ(text(tessarin::testing::run_pairwise_command(
                "crypto_advance_opk_watermark", state,
                args_of({{"request", {{"handle", "id_local"}, {"nextKeyId", 500}}}}))),
            full);
  EXPECT_EQ(text(tessarin::testing::run_engine_command(
                "crypto_group_encrypt", state, credentials_,
                args_of({{"request", {{"conversationId", "g"}, {"plaintext", "hi"}}}}))),
            full);
  EXPECT_EQ(text(tessarin::testing::run_engine_command(
                "crypto_group_accept_member", state, credentials_,
                args_of({{"request", {{"conversationId", "g"}, {"userId", "carol"}}}}))),
            full);
  // Memory is as it was: the same keys, the same next key id.
  EXPECT_EQ(text(tessarin::testing::run_pairwise_command("crypto_export_upload_bundle", state,
                                                         args_of({{"handle", "id_local"}}))),
            bundle);
  // One unused key existed before the disk was full. A failed batch of 5 that had stayed in memory
  // would make this 6.
  EXPECT_EQ(text(tessarin::testing::run_pairwise_command("crypto_unused_opk_count", state,
                                                         args_of({{"handle", "id_local"}}))),
            "1");

  free_space();
  // The member that could not be stored was not accepted in memory either.
  auto accepted = tessarin::testing::run_engine_command(
      "crypto_group_accept_member", state, credentials_,
      args_of({{"request", {{"conversationId", "g"}, {"userId", "carol"}}}}));
  ASSERT_TRUE(accepted.ok()) << accepted.error();
  EXPECT_EQ(accepted.value()["newlyAccepted"], true);
  // Asking for 0 cannot lower the mark, so the answer reveals the current value. It is 2, and not
  // 500, because the advance that failed above was not kept.
  EXPECT_EQ(text(tessarin::testing::run_pairwise_command(
                "crypto_advance_opk_watermark", state,
                args_of({{"request", {{"handle", "id_local"}, {"nextKeyId", 0}}}}))),
            "2");
  auto batch = tessarin::testing::run_pairwise_command(
      "crypto_generate_opk_batch", state,
      args_of({{"request", {{"handle", "id_local"}, {"count", 5}}}}));
  ASSERT_TRUE(batch.ok()) << batch.error();
  // The new batch begins at the mark just read, so the failed batch used up no ids. The unused
  // count is the 1 key from before plus these 5, which makes 6.
  EXPECT_EQ(batch.value()["oneTimePreKeys"][0]["keyId"], 2);
  EXPECT_EQ(batch.value()["unusedCount"], 6);

  // What was answered ok is what a restart finds.
  crypto::CryptoState restarted;
  // A new state with the same root and credentials has only the stored files to go by, so the
  // count below comes from disk.
  ASSERT_EQ(init(restarted).rfind("{\"ok\":true", 0), 0u);
  EXPECT_EQ(text(tessarin::testing::run_pairwise_command("crypto_unused_opk_count", restarted,
                                                         args_of({{"handle", "id_local"}}))),
            "6");
}

TEST_F(FullDisk, LeftoversOfInterruptedWritesGoWhenTheStoreOpens) {
  crypto::CryptoState state;
  ASSERT_EQ(init(state).rfind("{\"ok\":true", 0), 0u);
  // One leftover at each depth where the store keeps files. Each name ends in ".tmp-" and twelve
  // lowercase hexadecimal digits, the pattern that opening the store cleans up.
  const fs::path leftovers[] = {
      root() / "peers.enc.tmp-0123456789ab",
      root() / "signal" / "identity_v1.blob.tmp-00000000ffff",
      root() / "sessions" / "bob__d1.blob.tmp-a1b2c3d4e5f6",
      root() / "groups" / "g.blob.tmp-abcdefabcdef",
      root() / "messages" / "c1" / "m1.blob.tmp-111111111111",
  };
  const fs::path kept[] = {
      root() / "notes.tmp-0123",                      // not twelve digits
      root() / "groups" / "g.blob.tmp-ABCDEFABCDEF",  // not what a write names
  };
  // A record, sealed under the store's key (a record no key opens would be quarantined).
  ASSERT_TRUE(tessarin::testing::run_engine_command("local_store_put_message", state, credentials_,
                                                    args_of({{"request",
                                                              {{"id", "m1"},
                                                               {"conversationId", "c1"},
                                                               {"serverTs", 1},
                                                               {"sendState", "sent"},
                                                               {"peerUserId", nullptr},
                                                               {"payload", "kept"}}}}))
                  .ok());
  // Written after the first init, so only the second one can remove them. Some of the folders may
  // not exist yet, hence the create_directories call.
  for (const auto& path : leftovers) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "partial";
  }
  // Has to follow the loop above, which makes sure that the groups folder exists; opening a stream
  // does not create folders.
  for (const auto& path : kept) std::ofstream(path) << "kept";

  crypto::CryptoState restarted;
  ASSERT_EQ(init(restarted).rfind("{\"ok\":true", 0), 0u);
  for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  // The finished record shares its name with the leftover m1.blob.tmp-111111111111, so this shows
  // that the cleanup takes the partial file and spares the real one.
  EXPECT_TRUE(fs::exists(root() / "messages" / "c1" / "m1.blob"));
}

}  // namespace
}  // namespace tessarin
