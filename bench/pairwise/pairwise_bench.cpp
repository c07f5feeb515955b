// Costs of the pairwise engine against the floor of what it must do, measured in one run:
//   seal+open of 100 bytes in memory   vs two HKDF expansions and one AES-256-GCM seal of 100 bytes
//   seal with persistence              vs one atomic write of a sealed file of the same size
//   key agreement (initiator)          vs four X25519 agreements
//   listing 10,000 message records     and its growth from 1,000
//   restoring 1,000 sessions           and its growth from 1,000 to 10,000
// and then, in interleaved rounds with their spread:
//   seal+open of 100 bytes in memory   vs the primitives it must run, called directly with kept
//                                      OpenSSL contexts: per side three HMAC-SHA256 (the extract
//                                      under the zero salt, the two expansions under the new
//                                      key) and one AES-256-GCM of 100 bytes; two floors, the
//                                      HMACs through EVP_MAC and through plain SHA-256 pad
//                                      states (the cheaper, which the goal is measured against);
//                                      and the pad-state floor again with a fresh cipher context
//                                      per message, the price of no key schedule outliving it
#include <benchmark/benchmark.h>
// The plain SHA-256 state functions, for the cheaper of the two floors.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/atomic_file.h"
#include "common/base64.h"
#include "crypto/chain_step.h"
#include "crypto/local_identity.h"
#include "crypto/session_cipher.h"
#include "crypto/session_ids.h"
#include "crypto/x3dh.h"
#include "engine/local_store_open.h"
#include "pairwise/session_establishment.h"
#include "pairwise/session_file.h"
#include "pairwise/session_messaging.h"
#include "pairwise/session_persistence.h"
#include "store/message_records.h"
#include "store/sealed_file.h"
#include "store/store_layout.h"
#include "support/bench_folder.h"
#include "support/ratio_reporter.h"
#include "support/rounds.h"
#include "support/session_pair.h"

namespace {

using namespace tessarin;
using namespace tessarin::crypto;
using namespace tessarin::pairwise;
namespace fs = std::filesystem;
using bench::SessionPair;

const std::string kPlaintext(100, 'm');

fs::path bench_folder(const std::string& name) {
  return bench::bench_folder("pairwise", name);
}

void BM_SealOpenInMemory(benchmark::State& state) {
  SessionPair pair;
  for (auto _ : state) {
    auto message = session_encrypt(pair.a, as_bytes(kPlaintext));
    auto opened = session_decrypt(pair.b, *message);
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_SealOpenInMemory);

void BM_FloorTwoExpandsOneGcm(benchmark::State& state) {
  Key32 prk = random_key();
  Key32 key = random_key();
  std::uint8_t nonce[12] = {};
  for (auto _ : state) {
    Key32 mk = hkdf_expand32(prk, as_bytes("DudazudoRirad/Ratchet/v1msg0000"));
    Key32 ck = hkdf_expand32(prk, as_bytes("DudazudoRirad/Ratchet/v1ck0000"));
    auto sealed = aes256gcm_seal(view(key), ByteView(nonce, 12), {}, as_bytes(kPlaintext));
    benchmark::DoNotOptimize(mk);
    benchmark::DoNotOptimize(ck);
    benchmark::DoNotOptimize(sealed);
  }
}
BENCHMARK(BM_FloorTwoExpandsOneGcm);

struct OpenState {
  fs::path folder = bench_folder("persist");
  PairwiseState state;
  OpenState() {
    state.local_store.emplace(*engine::open_local_store(folder, random_key()));
    SessionPair pair;
    put_session(*state.store, "sess_peer__default", pair.a,
                SessionMeta{"peer", std::nullopt, "id_local", "peer__default"});
  }
  ~OpenState() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

void BM_SealWithPersistence(benchmark::State& state) {
  OpenState open;
  for (auto _ : state) {
    auto sealed = seal_with_session(open.state, "sess_peer__default", as_bytes(kPlaintext));
    benchmark::DoNotOptimize(sealed);
  }
}
BENCHMARK(BM_SealWithPersistence)->UseRealTime();

void BM_FloorOneAtomicSealedWrite(benchmark::State& state) {
  OpenState open;
  SecureString record =
      serialize_session_record(open.state.store->session_meta.at("sess_peer__default"),
                               open.state.store->sessions.at("sess_peer__default"));
  fs::path target = open.folder / "sessions" / "floor.blob";
  for (auto _ : state) {
    auto sealed = store::seal_store_file(*open.state.local_store, as_bytes(record.str()));
    benchmark::DoNotOptimize(write_file_atomic(target, *sealed).ok());
  }
}
BENCHMARK(BM_FloorOneAtomicSealedWrite)->UseRealTime();

void BM_KeyAgreementInitiator(benchmark::State& state) {
  LocalIdentity alice = generate_identity();
  LocalIdentity bob = generate_identity();
  PublicBundle bundle = compute_public_bundle(bob);
  for (auto _ : state) benchmark::DoNotOptimize(x3dh_initiate(alice.identity_private, bundle));
}
BENCHMARK(BM_KeyAgreementInitiator);

// The whole command on an open store: key checks, trust step (peers.enc written on first use),
// key agreement and the session file.
void BM_EstablishSessionCommand(benchmark::State& state) {
  OpenState open;
  put_identity(*open.state.store, "id_local", generate_identity());
  LocalIdentity peer = generate_identity();
  PublicBundle bundle = compute_public_bundle(peer);
  EstablishSessionRequest request;
  request.local_handle = "id_local";
  request.initiator = true;
  request.remote_bundle.identity_public_b64 = base64_encode(bundle.identity_public);
  request.remote_bundle.signed_prekey_public_b64 = base64_encode(bundle.signed_prekey_public);
  request.remote_bundle.one_time_prekey_public_b64 = base64_encode(*bundle.one_time_prekey_public);
  request.peer_user_id = "peer";
  for (auto _ : state) {
    auto established = establish_session(open.state, request);
    if (!established.ok()) state.SkipWithError("establishment failed");
  }
}
BENCHMARK(BM_EstablishSessionCommand)->UseRealTime();

void BM_FloorFourAgreements(benchmark::State& state) {
  X25519KeyPair own = x25519_generate();
  PublicKey peer = x25519_generate().public_key;
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) benchmark::DoNotOptimize(x25519_agree(own.private_key, peer));
  }
}
BENCHMARK(BM_FloorFourAgreements);

// Files are laid down once per size with plain writes; only the listing is timed.
void BM_ListMessages(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  fs::path folder = bench_folder("messages");
  auto opened = engine::open_local_store(folder, random_key());
  store::LocalStore& local = *opened;
  fs::path conversation = folder / "messages" / "conv";
  fs::create_directories(conversation);
  for (int i = 0; i < count; ++i) {
    std::string record =
        "{\"meta\":{\"id\":\"m" + std::to_string(i) +
        "\",\"conversationId\":\"conv\",\"serverTs\":" + std::to_string((i * 7919) % count) +
        ",\"sendState\":\"sent\",\"peerUserId\":\"u\"}," +
        "\"payloadB64\":\"eyJ2IjoxLCJ0ZXh0IjoiaGVsbG8gdGhlcmUifQ==\"}";
    auto sealed = store::seal_store_file(local, as_bytes(record));
    std::ofstream(conversation / ("m" + std::to_string(i) + ".blob"), std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed->data()),
               static_cast<std::streamsize>(sealed->size()));
  }
  for (auto _ : state) {
    auto listed = store::read_conversation_messages(local, "conv");
    if (!listed.ok() || listed->size() != static_cast<std::size_t>(count))
      state.SkipWithError("listing incomplete");
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_ListMessages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestoreSessions(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  OpenState open;
  SessionPair pair;
  for (int i = 0; i < count; ++i) {
    SessionMeta meta{"peer" + std::to_string(i), "dev", "id_local", ""};
    meta.persist_key = make_persist_key(*meta.peer_user_id, meta.peer_device_id);
    SecureString record = serialize_session_record(meta, pair.a);
    auto sealed = store::seal_store_file(*open.state.local_store, as_bytes(record.str()));
    std::ofstream(open.folder / "sessions" / (meta.persist_key + ".blob"), std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed->data()),
               static_cast<std::streamsize>(sealed->size()));
  }
  for (auto _ : state) {
    auto restored = restore_sessions(open.state);
    if (!restored.ok() || restored->size() != static_cast<std::size_t>(count))
      state.SkipWithError("restore incomplete");
  }
}
BENCHMARK(BM_RestoreSessions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of one seal+open: the same HMACs and ciphers, each called the cheapest way OpenSSL
// offers (algorithms fetched once, every context kept and re-keyed in place), with no session,
// no message layout and no allocation.
class PrimitivesFloor {
 public:
  enum class Hmac { kEvpMac, kPadStates };
  // kKept re-keys one context per direction in place, so the last message's key schedule stays
  // in it; kFreshPerMessage sets up and frees a context per message, as the engine does so that
  // no key schedule outlives its message (OpenSSL clears a cipher context when it frees it).
  enum class Cipher { kKept, kFreshPerMessage };
  explicit PrimitivesFloor(Hmac hmac, Cipher cipher = Cipher::kKept)
      : hmac_kind_(hmac), cipher_kind_(cipher) {
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    static const std::uint8_t zeros[32] = {};
    EVP_MAC_init(zero_salt_, zeros, 32, params);
    EVP_MAC_init(keyed_, zeros, 32, params);
    EVP_EncryptInit_ex2(seal_, gcm_, nullptr, nullptr, nullptr);
    EVP_DecryptInit_ex2(open_, gcm_, nullptr, nullptr, nullptr);
    random_bytes({send_chain_, 32});
    std::memcpy(recv_chain_, send_chain_, 32);
    keyed_pads(zeros, zero_salt_pads_);
  }
  ~PrimitivesFloor() {
    EVP_MAC_CTX_free(zero_salt_);
    EVP_MAC_CTX_free(keyed_);
    EVP_CIPHER_CTX_free(seal_);
    EVP_CIPHER_CTX_free(open_);
    EVP_MAC_free(hmac_);
    EVP_CIPHER_free(gcm_);
  }
  PrimitivesFloor(const PrimitivesFloor&) = delete;
  PrimitivesFloor& operator=(const PrimitivesFloor&) = delete;

  bool seal_open() {
    if (cipher_kind_ == Cipher::kFreshPerMessage) {
      EVP_CIPHER_CTX* seal = EVP_CIPHER_CTX_new();
      EVP_CIPHER_CTX* open = EVP_CIPHER_CTX_new();
      const bool ok = seal_open_with(seal, open, gcm_);
      EVP_CIPHER_CTX_free(seal);
      EVP_CIPHER_CTX_free(open);
      return ok;
    }
    return seal_open_with(seal_, open_, nullptr);
  }

 private:
  // `cipher`: null for contexts that already hold the algorithm.
  bool seal_open_with(EVP_CIPHER_CTX* seal, EVP_CIPHER_CTX* open, const EVP_CIPHER* cipher) {
    std::uint8_t message_key[32];
    std::uint8_t nonce[12] = {};
    step(send_chain_, message_key);
    int length = 0;
    bool ok = EVP_EncryptInit_ex2(seal, cipher, message_key, nonce, nullptr) == 1 &&
              EVP_EncryptUpdate(seal, sealed_, &length, plain_, sizeof plain_) == 1 &&
              EVP_EncryptFinal_ex(seal, sealed_ + length, &length) == 1 &&
              EVP_CIPHER_CTX_ctrl(seal, EVP_CTRL_GCM_GET_TAG, 16, tag_) == 1;
    step(recv_chain_, message_key);
    ok = ok && EVP_DecryptInit_ex2(open, cipher, message_key, nonce, nullptr) == 1 &&
         EVP_DecryptUpdate(open, opened_, &length, sealed_, sizeof sealed_) == 1 &&
         EVP_CIPHER_CTX_ctrl(open, EVP_CTRL_GCM_SET_TAG, 16, tag_) == 1 &&
         EVP_DecryptFinal_ex(open, opened_ + length, &length) == 1;
    return ok;
  }

  static constexpr std::uint8_t kMsgInfo[] = "DudazudoRirad/Ratchet/v1msg\0\0\0\0\1";
  static constexpr std::uint8_t kCkInfo[] = "DudazudoRirad/Ratchet/v1ck\0\0\0\0\1";

  struct Pads {
    SHA256_CTX inner, outer;
  };
  static void keyed_pads(const std::uint8_t* key, Pads& pads) {
    std::uint8_t pad[64];
    for (std::size_t i = 0; i < 64; ++i)
      pad[i] = static_cast<std::uint8_t>((i < 32 ? key[i] : 0) ^ 0x36);
    SHA256_Init(&pads.inner);
    SHA256_Update(&pads.inner, pad, 64);
    for (std::size_t i = 0; i < 64; ++i) pad[i] ^= 0x36 ^ 0x5c;
    SHA256_Init(&pads.outer);
    SHA256_Update(&pads.outer, pad, 64);
  }
  static void mac(const Pads& pads, const std::uint8_t* data, std::size_t size, std::uint8_t* out) {
    SHA256_CTX work = pads.inner;
    std::uint8_t inner_hash[32];
    SHA256_Update(&work, data, size);
    SHA256_Final(inner_hash, &work);
    work = pads.outer;
    SHA256_Update(&work, inner_hash, 32);
    SHA256_Final(out, &work);
  }

  void step(std::uint8_t* chain, std::uint8_t* message_key) {
    if (hmac_kind_ == Hmac::kPadStates) {
      std::uint8_t prk[32];
      mac(zero_salt_pads_, chain, 32, prk);
      Pads keyed;
      keyed_pads(prk, keyed);
      mac(keyed, kMsgInfo, sizeof kMsgInfo - 1, message_key);
      mac(keyed, kCkInfo, sizeof kCkInfo - 1, chain);
      return;
    }
    // PRK = HMAC(zeros, chain); message key = HMAC(PRK, "msg" info); next chain = HMAC(PRK, "ck").
    const std::uint8_t* msg_info = kMsgInfo;
    const std::uint8_t* ck_info = kCkInfo;
    std::uint8_t prk[32];
    std::size_t length = 0;
    EVP_MAC_init(zero_salt_, nullptr, 0, nullptr);
    EVP_MAC_update(zero_salt_, chain, 32);
    EVP_MAC_final(zero_salt_, prk, &length, 32);
    EVP_MAC_init(keyed_, prk, 32, nullptr);
    EVP_MAC_update(keyed_, msg_info, sizeof kMsgInfo - 1);
    EVP_MAC_final(keyed_, message_key, &length, 32);
    EVP_MAC_init(keyed_, nullptr, 0, nullptr);
    EVP_MAC_update(keyed_, ck_info, sizeof kCkInfo - 1);
    EVP_MAC_final(keyed_, chain, &length, 32);
  }

  Hmac hmac_kind_;
  Cipher cipher_kind_;
  Pads zero_salt_pads_{};
  EVP_MAC* hmac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_CIPHER* gcm_ = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  EVP_MAC_CTX* zero_salt_ = EVP_MAC_CTX_new(hmac_);
  EVP_MAC_CTX* keyed_ = EVP_MAC_CTX_new(hmac_);
  EVP_CIPHER_CTX* seal_ = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* open_ = EVP_CIPHER_CTX_new();
  std::uint8_t send_chain_[32] = {};
  std::uint8_t recv_chain_[32] = {};
  std::uint8_t plain_[100] = {};
  std::uint8_t sealed_[100] = {};
  std::uint8_t opened_[100] = {};
  std::uint8_t tag_[16] = {};
};

void report_seal_open_rounds(int rounds) {
  constexpr int kPerRound = 1000;
  SessionPair pair;
  PrimitivesFloor evp_floor(PrimitivesFloor::Hmac::kEvpMac);
  PrimitivesFloor pads_floor(PrimitivesFloor::Hmac::kPadStates);
  PrimitivesFloor fresh_floor(PrimitivesFloor::Hmac::kPadStates,
                              PrimitivesFloor::Cipher::kFreshPerMessage);
  std::vector<double> engine_ns, evp_ns, pads_ns, fresh_ns;
  bool ok = true;
  auto engine_round = [&] {
    engine_ns.push_back(bench::time_ns([&] {
                          for (int i = 0; i < kPerRound; ++i) {
                            auto message = session_encrypt(pair.a, as_bytes(kPlaintext));
                            auto opened = session_decrypt(pair.b, *message);
                            ok = ok && opened.ok();
                          }
                        }) /
                        kPerRound);
  };
  auto floor_round = [&](PrimitivesFloor& floor, std::vector<double>& out) {
    out.push_back(bench::time_ns([&] {
                    for (int i = 0; i < kPerRound; ++i) ok = floor.seal_open() && ok;
                  }) /
                  kPerRound);
  };
  for (int round = 0; round < rounds; ++round) {
    // The order turns each round, so that none always meets a warmer or a busier machine.
    for (int slot = 0; slot < 4; ++slot) {
      switch ((round + slot) % 4) {
        case 0:
          engine_round();
          break;
        case 1:
          floor_round(pads_floor, pads_ns);
          break;
        case 2:
          floor_round(fresh_floor, fresh_ns);
          break;
        default:
          floor_round(evp_floor, evp_ns);
          break;
      }
    }
  }
  if (!ok) std::printf("seal+open rounds: a message did not open\n");
  std::printf("\nSeal+open of 100 bytes in memory, %d interleaved rounds of %d:\n", rounds,
              kPerRound);
  bench::print_value("session_encrypt + session_decrypt", engine_ns, "ns", "");
  bench::print_value("primitives' floor, HMACs from SHA-256 pad states", pads_ns, "ns", "");
  bench::print_value("primitives' floor, pad states, a fresh cipher context a message", fresh_ns,
                     "ns", "");
  bench::print_value("primitives' floor, HMACs through EVP_MAC", evp_ns, "ns", "");
  bench::print_ratio("seal+open / floor (pad states)", engine_ns, pads_ns, "(goal: at most 1.10x)");
  bench::print_ratio("seal+open / floor (pad states, fresh cipher contexts)", engine_ns, fresh_ns,
                     "");
  bench::print_ratio("floor (fresh cipher contexts) / floor (pad states)", fresh_ns, pads_ns, "");
  bench::print_ratio("seal+open / floor (EVP_MAC)", engine_ns, evp_ns, "");
  std::printf("%-66s %9.2fx\n", "fastest round / fastest round (pad states)",
              bench::spread_of(engine_ns).low / bench::spread_of(pads_ns).low);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tessarin::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (same run):\n");
  reporter.ratio("seal+open 100 B in memory / 2 HKDF expand + 1 AES-GCM", "BM_SealOpenInMemory",
                 "BM_FloorTwoExpandsOneGcm", "(goal: within 2x)");
  reporter.ratio("seal with persistence / one atomic sealed write",
                 "BM_SealWithPersistence/real_time", "BM_FloorOneAtomicSealedWrite/real_time", "");
  reporter.ratio("key agreement (initiator) / four X25519 agreements", "BM_KeyAgreementInitiator",
                 "BM_FloorFourAgreements", "");
  reporter.ratio("establishment command (with its two file writes) / four X25519",
                 "BM_EstablishSessionCommand/real_time", "BM_FloorFourAgreements", "");
  reporter.ratio("list messages: 10,000 records / 1,000 records", "BM_ListMessages/10000/real_time",
                 "BM_ListMessages/1000/real_time", "(linear: 10x)");
  reporter.ratio("restore sessions: 10,000 / 1,000", "BM_RestoreSessions/10000/real_time",
                 "BM_RestoreSessions/1000/real_time", "(linear: 10x)");
  // What is left of the command line after the benchmark library's flags: the number of
  // interleaved seal+open rounds.
  report_seal_open_rounds(argc > 1 ? std::max(1, std::atoi(argv[1])) : 101);
  benchmark::Shutdown();
  return 0;
}
