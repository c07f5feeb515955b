// Costs of group messages against the floor of what they must do, measured in one run:
//   encrypt+decrypt of 100 bytes, chains in memory     vs two chain steps and one AES-256-GCM
//                                                         seal and open of 100 bytes
//   the same through the commands, state files included vs two atomic sealed writes and two
//                                                         sealed reads of the state files' size
//   decrypt of a message 2000 counters ahead            vs 2001 bare chain steps
//   one group encrypt, or one group decrypt, through the vs one pairwise seal with persistence,
//   commands with the real credential store                same store, same credential store
// The last pair is measured in interleaved rounds (medians), not as benchmarks one after the
// other, and needs a Secret Service: run the program under scripts/with-test-env, which gives it
// a private D-Bus session with a gnome-keyring; without one it is skipped. Only those rounds:
//   scripts/with-test-env build/bin/group_bench --benchmark_filter=NONE
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomic_file.h"
#include "crypto/chain_step.h"
#include "engine/command_rows.h"
#include "engine/local_store_open.h"
#include "group/command_rows.h"
#include "group/group_message.h"
#include "group/group_state_file.h"
#include "pairwise/command_rows.h"
#include "platform/credentials/memory_credential_store.h"
#include "platform/credentials/system_credential_store.h"
#include "store/data_key.h"
#include "store/sealed_file.h"
#include "store/store_layout.h"
#include "support/bench_folder.h"
#include "support/ratio_reporter.h"

namespace {

using namespace tessarin;
using namespace tessarin::group;
namespace fs = std::filesystem;

const std::string kPlaintext(100, 'm');

fs::path bench_folder(const std::string& name) {
  return bench::bench_folder("group", name);
}

void BM_GroupEncryptDecryptInMemory(benchmark::State& state) {
  SenderChain own;
  own.chain_key = crypto::random_key();
  SenderChain copy = own;
  for (auto _ : state) {
    auto message =
        seal_group_message(own, 1, "conversation-1", "alice", crypto::as_bytes(kPlaintext));
    auto header = read_group_message_header(*message);
    auto opened = open_group_message(copy, *message, *header, "conversation-1", "alice");
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_GroupEncryptDecryptInMemory);

void BM_FloorTwoStepsGcmSealOpen(benchmark::State& state) {
  Key32 chain = crypto::random_key();
  Key32 key = crypto::random_key();
  std::uint8_t nonce[12] = {};
  const std::string aad = std::string("conversation-1") + std::string(10, '\0') + "alice";
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      crypto::ChainStep step = crypto::sender_key_step(chain, 0);
      benchmark::DoNotOptimize(step);
    }
    auto sealed = crypto::aes256gcm_seal(crypto::view(key), crypto::ByteView(nonce, 12),
                                         crypto::as_bytes(aad), crypto::as_bytes(kPlaintext));
    auto opened = crypto::aes256gcm_open(crypto::view(key), crypto::ByteView(nonce, 12),
                                         crypto::as_bytes(aad), *sealed);
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_FloorTwoStepsGcmSealOpen);

// The environment the engine's, the group's and the pairwise rows read.
struct RowsEnv {
  struct {
    crypto::CryptoState& crypto;
  } state;
  struct {
    platform::CredentialStore& credentials;
  } platform;
};

// An engine, a group or a pairwise command, run through its row as the dispatcher runs it.
CommandAnswer run_command(std::string_view command, crypto::CryptoState& crypto,
                          platform::CredentialStore& credentials, const CommandArgs& args) {
  RowsEnv env{{crypto}, {credentials}};
  for (const auto& row : group::command_rows<RowsEnv>()) {
    if (row.name == command) return row.run(env, args);
  }
  for (const auto& row : pairwise::command_rows<RowsEnv>()) {
    if (row.name == command) return row.run(env, args);
  }
  // Last, so that the measured group and pairwise commands are found as soon as before.
  for (const auto& row : engine::command_rows<RowsEnv>()) {
    if (row.name == command) return row.run(env, args);
  }
  return fail("no row " + std::string(command));
}

// A command's arguments as the page sends them.
CommandArgs bench_args(const json::Ordered& value) {
  return CommandArgs{"bench", json::Value::from_json(value), false};
}

// One member with an open store and group "g"; the receiver holds the sender's chain.
struct Member {
  fs::path root;
  crypto::CryptoState state;
  platform::MemoryCredentialStore credentials;
  explicit Member(const std::string& name) : root(bench_folder(name)) {
    state.local_store.emplace(*engine::open_local_store(root, crypto::random_key()));
  }
  ~Member() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  CommandAnswer call(std::string_view command, json::Ordered args) {
    return run_command(command, state, credentials, bench_args(args));
  }
};

void BM_GroupCommandsWithStateFiles(benchmark::State& state) {
  Member alice("alice");
  Member bob("bob");
  for (Member* m : {&alice, &bob}) {
    auto init = m->call("crypto_group_init", {{"request",
                                               {{"conversationId", "g"},
                                                {"localUserId", m == &alice ? "alice" : "bob"},
                                                {"initialMemberIds", {"alice", "bob"}}}}});
    if (!init.ok()) state.SkipWithError(init.error().c_str());
  }
  GroupState sender = *require_group_state(*alice.state.local_store, "g");
  GroupState receiver = *require_group_state(*bob.state.local_store, "g");
  receiver.remotes["alice"] = *sender.own;
  (void)save_group_state(*bob.state.local_store, receiver,
                         store::dek_keyring(bob.state, bob.credentials));
  const json::Ordered encrypt = {{"request", {{"conversationId", "g"}, {"plaintext", kPlaintext}}}};
  for (auto _ : state) {
    auto sealed = alice.call("crypto_group_encrypt", encrypt);
    auto opened =
        bob.call("crypto_group_decrypt", {{"request",
                                           {{"conversationId", "g"},
                                            {"senderUserId", "alice"},
                                            {"ciphertextB64", sealed->at("ciphertextB64")}}}});
    if (!opened.ok() || opened->at("status") != "ok") state.SkipWithError("decrypt failed");
  }
}
BENCHMARK(BM_GroupCommandsWithStateFiles)->UseRealTime();

// What the commands must do to their files at the least: read, open, seal and atomically write
// one state file on each side.
void BM_FloorTwoStateFileRoundTrips(benchmark::State& state) {
  Member m("floor");
  GroupState group;
  group.conversation_id = "g";
  group.local_user_id = "alice";
  mint_own_sender_chain(group);
  group.remotes["bob"] = *group.own;
  const SecureBytes record = group_state_record(group);
  const fs::path path = m.root / "groups" / "g.blob";
  (void)write_file_atomic(path, *store::seal_store_file(*m.state.local_store, record));
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      auto bytes = read_file_bytes(path);
      auto plain = store::open_store_file(*m.state.local_store, *bytes);
      auto sealed = store::seal_store_file(*m.state.local_store, *plain);
      auto written = write_file_atomic(path, *sealed);
      benchmark::DoNotOptimize(written);
    }
  }
}
BENCHMARK(BM_FloorTwoStateFileRoundTrips)->UseRealTime();

void BM_DecryptTwoThousandAhead(benchmark::State& state) {
  SenderChain sender;
  sender.chain_key = crypto::random_key();
  const SenderChain start = sender;
  for (int i = 0; i < 2000; ++i) {
    crypto::ChainStep step = crypto::sender_key_step(sender.chain_key, sender.n);
    sender.chain_key = step.next_chain_key;
    ++sender.n;
  }
  auto message = seal_group_message(sender, 1, "g", "alice", crypto::as_bytes(kPlaintext));
  auto header = read_group_message_header(*message);
  for (auto _ : state) {
    SenderChain receiver = start;
    auto opened = open_group_message(receiver, *message, *header, "g", "alice");
    if (!opened.ok()) state.SkipWithError("did not open");
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_DecryptTwoThousandAhead)->Unit(benchmark::kMicrosecond);

void BM_FloorTwoThousandOneSteps(benchmark::State& state) {
  const Key32 start = crypto::random_key();
  for (auto _ : state) {
    Key32 key = start;
    for (std::uint32_t n = 0; n <= 2000; ++n) key = crypto::sender_key_step(key, n).next_chain_key;
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_FloorTwoThousandOneSteps)->Unit(benchmark::kMicrosecond);

// One store opened by local_store_init on the desktop session's credential store, holding a group
// "g" whose state also carries its own chain as the remote chain of "alice" (so that what it
// encrypts it can decrypt) and a pairwise session to "bob".
struct KeyringStore {
  fs::path root = bench_folder("keyring");
  crypto::CryptoState state;
  std::unique_ptr<platform::CredentialStore> credentials = platform::make_system_credential_store();
  std::string error;

  KeyringStore() {
    auto init = run_command("local_store_init", state, *credentials,
                            bench_args({{"request", {{"rootPath", root.string()}}}}));
    if (!init.ok()) {
      error = init.error();
      return;
    }
    (void)run_command("crypto_generate_identity", state, *credentials,
                      bench_args(json::Ordered::object()));
    auto bundle = run_command("crypto_export_public_bundle", state, *credentials,
                              bench_args({{"handle", "id_local"}}));
    auto session = run_command("crypto_establish_session", state, *credentials,
                               bench_args({{"request",
                                            {{"localHandle", "id_local"},
                                             {"remoteBundle", *bundle},
                                             {"initiator", true},
                                             {"peerUserId", "bob"},
                                             {"acceptIdentityChange", false}}}}));
    auto group = run_command("crypto_group_init", state, *credentials,
                             bench_args({{"request",
                                          {{"conversationId", "g"},
                                           {"localUserId", "alice"},
                                           {"initialMemberIds", {"alice", "bob"}}}}}));
    if (!session.ok() || !group.ok()) {
      error = session.ok() ? group.error() : session.error();
      return;
    }
    GroupState own = *require_group_state(*state.local_store, "g");
    own.remotes["alice"] = *own.own;
    (void)save_group_state(*state.local_store, own, store::dek_keyring(state, *credentials));
  }
  ~KeyringStore() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  CommandAnswer encrypt() {
    return run_command(
        "crypto_group_encrypt", state, *credentials,
        bench_args({{"request", {{"conversationId", "g"}, {"plaintext", kPlaintext}}}}));
  }
  CommandAnswer decrypt(const std::string& ciphertext) {
    return run_command("crypto_group_decrypt", state, *credentials,
                       bench_args({{"request",
                                    {{"conversationId", "g"},
                                     {"senderUserId", "alice"},
                                     {"ciphertextB64", ciphertext}}}}));
  }
};

// The group commands against a pairwise seal with persistence on the real credential store, on
// one store (same folder, same fsync per state write), interleaved operation by operation: a
// burst of disk or CPU load on a shared machine then hits every side alike. Each step of a round
// encrypts one group message, decrypts it and seals one pairwise message, the seal moving from
// first to last place from step to step; every fourth step also stores the key in the keyring
// once more. The ratios are medians of the rounds' ratios.
struct KeyringTimes {
  std::vector<double> encrypt, decrypt, seal, key_store;  // ns per operation, one entry a round
};

constexpr int kKeyringRounds = 15;
constexpr int kKeyringSteps = 24;

double time_ns(const std::function<void()>& operation) {
  auto started = std::chrono::steady_clock::now();
  operation();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started)
      .count();
}

std::string measure_keyring_rounds(KeyringStore& store, KeyringTimes& times) {
  const CommandArgs seal = bench_args(
      {{"request", {{"sessionHandle", "sess_bob__default"}, {"plaintext", kPlaintext}}}});
  std::string error;
  auto failed = [&](const std::string& what) {
    if (error.empty()) error = what;
  };
  store::DekKeyringRecord nothing_known;
  for (int round = 0; round < kKeyringRounds && error.empty(); ++round) {
    double encrypt = 0, decrypt = 0, sealing = 0, key_store = 0;
    int key_stores = 0;
    for (int step = 0; step < kKeyringSteps; ++step) {
      std::string ciphertext;
      auto group_pair = [&] {
        encrypt += time_ns([&] {
          auto sealed = store.encrypt();
          if (!sealed.ok()) return failed(sealed.error());
          ciphertext = sealed->at("ciphertextB64").get<std::string>();
        });
        decrypt += time_ns([&] {
          auto opened = store.decrypt(ciphertext);
          if (!opened.ok() || opened->at("status") != "ok") failed("group decrypt failed");
        });
      };
      auto pairwise = [&] {
        sealing += time_ns([&] {
          if (!run_command("crypto_seal_message", store.state, *store.credentials, seal).ok())
            failed("seal failed");
        });
      };
      if (step % 2 == 0) {
        pairwise();
        group_pair();
      } else {
        group_pair();
        pairwise();
      }
      if (step % 4 == 0) {
        // What each group save cost before the key was remembered: storing it once more.
        key_store += time_ns([&] {
          auto stored =
              store::store_dek_in_keyring(store::DekKeyring{*store.credentials, nothing_known},
                                          store.root, store.state.local_store->dek);
          if (!stored.ok()) failed(stored.error().message());
        });
        ++key_stores;
      }
    }
    times.encrypt.push_back(encrypt / kKeyringSteps);
    times.decrypt.push_back(decrypt / kKeyringSteps);
    times.seal.push_back(sealing / kKeyringSteps);
    times.key_store.push_back(key_store / key_stores);
  }
  return error;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median of a/b over rounds, and the spread of those per-round ratios.
void print_round_ratio(const char* what, const std::vector<double>& a, const std::vector<double>& b,
                       const char* goal) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
  if (ratios.empty()) return;
  auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("%-72s %8.2fx  %s (rounds %.2f-%.2f)\n", what, median(ratios), goal, *low, *high);
}

void report_keyring_ratios() {
  std::printf("\nWith the real credential store, %d interleaved rounds (same run):\n",
              kKeyringRounds);
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    std::printf("  skipped: no D-Bus session: run under scripts/with-test-env\n");
    return;
  }
  KeyringStore store;
  if (!store.error.empty()) {
    std::printf("  skipped: %s\n", store.error.c_str());
    return;
  }
  KeyringTimes times;
  if (std::string error = measure_keyring_rounds(store, times); !error.empty()) {
    std::printf("  failed: %s\n", error.c_str());
    return;
  }
  std::printf(
      "  medians per operation: group encrypt %.0f us, group decrypt %.0f us, pairwise "
      "seal %.0f us, key store %.0f us\n",
      median(times.encrypt) / 1e3, median(times.decrypt) / 1e3, median(times.seal) / 1e3,
      median(times.key_store) / 1e3);
  print_round_ratio("group encrypt command, real keyring / pairwise seal with persistence",
                    times.encrypt, times.seal, "(goal: at most 1.3x)");
  print_round_ratio("group decrypt command, real keyring / pairwise seal with persistence",
                    times.decrypt, times.seal, "(goal: at most 1.3x)");
  print_round_ratio("one more store of the key in the keyring / pairwise seal with persistence",
                    times.key_store, times.seal, "(what each save cost before)");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tessarin::bench::RatioReporter reporter(72);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (same run):\n");
  reporter.ratio("group encrypt+decrypt 100 B, in memory / 2 steps + GCM seal+open",
                 "BM_GroupEncryptDecryptInMemory", "BM_FloorTwoStepsGcmSealOpen",
                 "(goal: within 2x)");
  reporter.ratio("group encrypt+decrypt commands, files included / 2 file round trips",
                 "BM_GroupCommandsWithStateFiles/real_time",
                 "BM_FloorTwoStateFileRoundTrips/real_time", "(goal: within 2x)");
  reporter.ratio("decrypt 2000 counters ahead / 2001 bare chain steps",
                 "BM_DecryptTwoThousandAhead", "BM_FloorTwoThousandOneSteps", "(goal: within 2x)");
  report_keyring_ratios();
  benchmark::Shutdown();
  return 0;
}
