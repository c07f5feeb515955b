// What a start costs the local store, in interleaved rounds of one run:
//   restoring 10,000 sessions        per session, and against reading and opening their files
//                                    (file by file with a fresh cipher each, and the way the
//                                    restore reads: one open folder, one keyed cipher)
//   local_store_init of a store with 100,000 messages in 1,000 conversations, and against the
//   same opening of a store without messages
// Usage: restore_bench [rounds] [restore|init]   (default 7 rounds, both parts)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/base64.h"
#include "common/folder_files.h"
#include "crypto/local_identity.h"
#include "crypto/session_ids.h"
#include "engine/crypto_state.h"
#include "engine/local_store_engine.h"
#include "engine/local_store_open.h"
#include "pairwise/identity_store.h"
#include "pairwise/session_file.h"
#include "pairwise/session_persistence.h"
#include "platform/credentials/memory_credential_store.h"
#include "store/data_key.h"
#include "store/message_records.h"
#include "store/sealed_file.h"
#include "store/store_layout.h"
#include "support/bench_folder.h"
#include "support/rounds.h"
#include "support/session_pair.h"

namespace {

using namespace tessarin;
using namespace tessarin::crypto;
using namespace tessarin::pairwise;
using namespace tessarin::bench;
namespace fs = std::filesystem;

// The number of session files laid down, the count each timed pass must reach, and the divisor
// that turns a pass into a cost per session.
constexpr int kSessions = 10'000;
constexpr int kConversations = 1'000;
// Times kConversations this gives 1,000 * 100 = 100,000 messages. The result labels in
// measure_init spell that product out as text, so they have to change with either constant.
constexpr int kMessagesPerConversation = 100;

// Ends the process with status 1 and never returns, so a caller can use a result straight after
// its check without another branch.
[[noreturn]] void failed(const std::string& what) {
  std::fprintf(stderr, "restore_bench: %s\n", what.c_str());
  std::exit(1);
}

fs::path bench_folder(const std::string& name) {
  return bench::bench_folder("restore", name);
}

// The stream is a temporary, so it is flushed and closed by the end of the statement and the file
// can be read once this returns. Binary mode keeps newline translation from altering sealed bytes.
void write_plain(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// 10,000 session files laid down once; each round restores them, then reads and opens them.
void measure_restore(int rounds) {
  fs::path folder = bench_folder("sessions");
  PairwiseState state;
  state.local_store.emplace(*engine::open_local_store(folder, random_key()));
  // Refers to the store held inside state, the one restore_sessions(state) is given. The key is
  // random for each run, so the files have to be sealed through this same store to open again.
  const store::LocalStore& local = *state.local_store;
  // One session serves all the files; the records differ only in their metadata, which keeps the
  // work per file nearly even.
  PairwiseSession session = SessionPair().a;
  for (int i = 0; i < kSessions; ++i) {
    SessionMeta meta{"peer-" + std::to_string(i), "device-1", "id_local", ""};
    // The key is derived from peer and device and also names the file, so a different peer in each
    // step gives each session its own file. It is set before the record is serialized from meta.
    meta.persist_key = make_persist_key(*meta.peer_user_id, meta.peer_device_id);
    SecureString record = serialize_session_record(meta, session);
    write_plain(folder / "sessions" / (meta.persist_key + ".blob"),
                *store::seal_store_file(local, as_bytes(record.str())));
  }
  std::vector<double> restore_us, floor_us, folder_floor_us;
  for (int round = 0; round < rounds; ++round) {
    // Nanoseconds over 1e3 are microseconds, then shared over the sessions: a pass of 200,000,000
    // ns is 200,000 us, or 20 us per session.
    restore_us.push_back(time_ns([&] {
                           auto restored = restore_sessions(state);
                           // A partial restore would look fast, so a wrong count stops the run
                           // instead of adding a sample.
                           if (!restored.ok() || restored->size() != kSessions)
                             failed("restore incomplete");
                         }) /
                         1e3 / kSessions);
    floor_us.push_back(time_ns([&] {
                         std::size_t opened = 0;
                         for (const auto& entry : fs::directory_iterator(folder / "sessions")) {
                           // Only a file that is both read and opened counts, so one bad file is
                           // enough to fail the pass.
                           auto bytes = read_file_bytes(entry.path());
                           if (bytes.ok() && store::open_store_file(local, *bytes).ok()) ++opened;
                         }
                         if (opened != kSessions) failed("reading incomplete");
                       }) /
                       1e3 / kSessions);
    // The same reading as the restore's own: the folder opened once, one read per file, one
    // keyed cipher.
    folder_floor_us.push_back(time_ns([&] {
                                auto listing = FolderFiles::open(folder / "sessions");
                                if (!listing.ok()) failed("listing");
                                // The folder and the opener are set up inside the timed section,
                                // so their one-off cost is part of the sample, spread over all the
                                // files.
                                store::SealedFileOpener opener(local);
                                std::size_t opened = 0;
                                std::error_code ec;
                                // A listing that ends early, for whatever reason, leaves the count
                                // short and is caught by the check after the loop.
                                while (auto name = listing->next_name(ec)) {
                                  auto bytes = listing->read(*name);
                                  if (bytes.ok() && opener.open(*bytes).ok()) ++opened;
                                }
                                if (opened != kSessions) failed("reading incomplete");
                              }) /
                              1e3 / kSessions);
  }
  std::printf("\nRestoring %d sessions, %d interleaved rounds:\n", kSessions, rounds);
  print_value("restore_sessions, per session", restore_us, "us", "(goal: at most 20 us)");
  print_value("reading and opening the session files, per session", floor_us, "us", "");
  print_value("the same through one open folder and one keyed cipher", folder_floor_us, "us", "");
  print_ratio("restore / reading and opening the same files", restore_us, floor_us, "");
  print_ratio("restore / reading and opening, one folder and one cipher", restore_us,
              folder_floor_us, "");
  // The error_code form does not throw, so a failed cleanup cannot disturb results already
  // printed.
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// One start of the program: a fresh crypto object opening the root.
double init_ms(platform::MemoryCredentialStore& credentials, const fs::path& root) {
  // State and engine are new in each call; only the credentials and the folder carry over from one
  // start to the next. Both are built before the clock starts, so the sample covers engine.open
  // alone, in milliseconds.
  CryptoState state;
  engine::LocalStoreEngine engine(state, credentials);
  store::LocalStoreInitRequest request;
  request.root_path = root.string();
  return time_ns([&] {
           auto opened = engine.open(request);
           if (!opened.ok()) failed("init: " + opened.error().message());
         }) /
         1e6;
}

// A store root made by a first start (all roots share the one credential entry, so the same
// key), given an identity, and the messages when asked.
fs::path make_store(platform::MemoryCredentialStore& credentials, const std::string& name,
                    bool with_messages) {
  // The root sits one level below the bench folder, which is why measure_init removes its
  // parent_path.
  fs::path root = bench_folder(name) / "store";
  (void)init_ms(credentials, root);
  // Read after init_ms, because the first start is what puts the key into an empty credential
  // store.
  auto key = credentials.get("app.tessarin.desktop", "local_db_dek_v1");
  if (!key.ok() || !key->has_value()) failed("no key stored");
  auto dek = store::decode_dek((*key)->str());
  if (!dek.ok()) failed("key");
  // Opened with the stored key, so what is sealed here can be opened by the later timed starts.
  auto opened = engine::open_local_store(root, *dek);
  if (!opened.ok()) failed("store");
  if (!save_identity(*opened, generate_identity()).ok()) failed("identity");
  // The identity is saved before this return, so the two stores differ only in their messages.
  if (!with_messages) return root;
  for (int c = 0; c < kConversations; ++c) {
    const std::string conversation = "conv-" + std::to_string(c);
    fs::create_directories(root / "messages" / conversation);
    for (int m = 0; m < kMessagesPerConversation; ++m) {
      // Message ids start again at m0 in each conversation; the folder keeps them apart, as in
      // conv-0/m5.blob and conv-1/m5.blob.
      const std::string id = "m" + std::to_string(m);
      std::string record = "{\"meta\":{\"id\":\"" + id + "\",\"conversationId\":\"" + conversation +
                           "\",\"serverTs\":" + std::to_string(m) +
                           ",\"sendState\":\"received\",\"peerUserId\":\"u\"}," +
                           "\"payloadB64\":\"eyJ2IjoxLCJ0ZXh0IjoiaGVsbG8gdGhlcmUifQ==\"}";
      write_plain(root / "messages" / conversation / (id + ".blob"),
                  *store::seal_store_file(*opened, as_bytes(record)));
    }
  }
  return root;
}

void measure_init(int rounds) {
  std::printf("\nlocal_store_init, %d conversations of %d messages, laying them down...\n",
              kConversations, kMessagesPerConversation);
  platform::MemoryCredentialStore credentials;
  fs::path with_messages = make_store(credentials, "messages", true);
  fs::path without = make_store(credentials, "empty", false);
  // The first start after the messages were written sweeps every folder once.
  const double first = init_ms(credentials, with_messages);
  (void)init_ms(credentials, without);
  std::vector<double> full, empty;
  for (int round = 0; round < rounds; ++round) {
    // The two stores take turns within a round, so a slow spell of the machine tends to fall on
    // both sides of the ratio.
    full.push_back(init_ms(credentials, with_messages));
    empty.push_back(init_ms(credentials, without));
  }
  std::printf("local_store_init, first start (every folder swept): %.1f ms\n", first);
  print_value("local_store_init with 100,000 messages", full, "ms", "(goal: at most 100 ms)");
  print_value("local_store_init of the same store without messages", empty, "ms", "");
  print_ratio("with 100,000 messages / without", full, empty, "");
  std::error_code ec;
  fs::remove_all(with_messages.parent_path(), ec);
  fs::remove_all(without.parent_path(), ec);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, so there is always at least one
  // sample to print.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  // The part is read only from the second argument: "3 init" runs three rounds of init, while
  // "init" alone means one round of both parts.
  const std::string part = argc > 2 ? argv[2] : "";
  if (part.empty() || part == "restore") measure_restore(rounds);
  if (part.empty() || part == "init") measure_init(rounds);
  return 0;
}
