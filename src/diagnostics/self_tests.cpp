/*
 * Reports what the engine holds and exercises it end to end with messages between two generated
 * identities. The spike round trip stays in memory: key agreement on both sides, one encryption,
 * one decryption. The offline demo adds stored identities, persisted sessions, a message record
 * and the peer identity checks, using its own CryptoState and a temporary folder that it tries to
 * remove whether or not the demo succeeded. Direct uses of the local store happen under
 * local_store_mutex, which is released before any call that takes the whole state.
 */
#include "diagnostics/self_tests.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "common/base64.h"
#include "common/uuid.h"
#include "crypto/local_identity.h"
#include "crypto/session_cipher.h"
#include "crypto/utf8_text.h"
#include "crypto/x3dh.h"
#include "engine/local_store_open.h"
#include "pairwise/identity_store.h"
#include "pairwise/peer_identity.h"
#include "pairwise/requests.h"
#include "pairwise/session_messaging.h"
#include "pairwise/session_persistence.h"
#include "pairwise/session_registry.h"
#include "store/message_records.h"
#include "store/store_layout.h"

namespace tessarin::diagnostics {

// The self-tests drive the crypto engine (its primitives and its pairwise sessions) through
// its own vocabulary.
using namespace crypto;
using namespace pairwise;

namespace {

namespace fs = std::filesystem;

constexpr const char* kEngineId = "tessarin-spike-x3dh-aesgcm-v1";
constexpr const char* kSpikeNote =
    "Round trip through a fresh X3DH session and the AES-256-GCM ratchet; the private keys never "
    "left "
    "the native engine (tessarin-spike-x3dh-aesgcm-v1).";

// Gives each demo run its own folder name, so that parallel runs do not share a store.
std::string random_uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  random_bytes(b);
  return uuid_v4_text(b);
}

// A fixed placeholder identity key: one byte value repeated 32 times.
std::string placeholder_key_b64(std::uint8_t value) {
  PublicKey key{};
  key.fill(value);
  return base64_encode(key);
}

// Here a initiates and b responds; the message travels from a to b only.
CryptoResult<std::string> spike_roundtrip(const std::string& plaintext) {
  LocalIdentity a = generate_identity();
  LocalIdentity b = generate_identity();
  // Taken before x3dh_respond, which removes the one-time prekey from b; the same bundle later
  // tells b which prekey was used.
  PublicBundle bundle_b = compute_public_bundle(b);
  TESSARIN_TRY_ASSIGN(InitiatedSession initiated, x3dh_initiate(a.identity_private, bundle_b));
  TESSARIN_TRY_ASSIGN(PairwiseSession sb,
                      x3dh_respond(b, compute_public_bundle(a).identity_public,
                                   initiated.ephemeral_public, bundle_b.one_time_prekey_public));
  TESSARIN_TRY_ASSIGN(Bytes message, session_encrypt(initiated.session, as_bytes(plaintext)));
  TESSARIN_TRY_ASSIGN(SecureBytes opened, session_decrypt(sb, message));
  // Bytes that decrypt but are not valid UTF-8 are reported as a failed decryption, so the
  // returned string is always valid text.
  if (!is_valid_utf8(opened)) return fail(CryptoError::decrypt_failed());
  return std::string(opened.begin(), opened.end());
  // Sessions and identities wipe themselves on every path out of here.
}

struct DemoResult {
  std::string plaintext_out;
  bool identity_change_blocks = false;
};

// Sends one message from alice to bob. Both sessions must already be registered under these names;
// `claimed` is the identity key the sender is said to have, and nullopt claims none.
CryptoResult<OpenedMessage> seal_and_open(CryptoState& state, const std::string& text,
                                          const std::optional<std::string>& claimed) {
  TESSARIN_TRY_ASSIGN(std::string sealed, encrypt_with_session(state, "sess_alice", text));
  return open_with_session(state, "sess_bob", sealed, std::nullopt, claimed);
}

// Requires local_store to be filled, which offline_demo does first. It takes the mutex itself, so
// callers must not hold it.
CryptoResult<void> demo_observe(CryptoState& state, const std::string& peer, const std::string& key,
                                const std::optional<std::string>& device) {
  NamedLock lock(state.local_store_mutex);
  TESSARIN_TRY_VOID(observe_peer_identity(*state.local_store, peer, key, device));
  return {};
}

// Plays both ends of a conversation inside one CryptoState. The store is opened first because
// observing peers needs it, and each peer is observed with its real key before its session is
// registered. A failed setup step or first message returns an error; the later identity checks are
// gathered into one flag, though an unexpected error between them still ends the demo.
CryptoResult<DemoResult> offline_demo(CryptoState& state, const fs::path& folder,
                                      const std::string& plaintext) {
  Key32 dek = random_key();
  TESSARIN_TRY_ASSIGN(store::LocalStore opened, engine::open_local_store(folder, dek));
  {
    NamedLock lock(state.local_store_mutex);
    state.local_store.emplace(std::move(opened));
  }
  LocalIdentity a = generate_identity();
  LocalIdentity b = generate_identity();
  PublicBundle bundle_b = compute_public_bundle(b);
  // The public keys are taken now because both identities are moved into the store below.
  const PublicKey a_public = compute_public_bundle(a).identity_public;
  const std::string a_b64 = base64_encode(a_public);
  const std::string b_b64 = base64_encode(bundle_b.identity_public);
  put_identity(*state.store, "alice", std::move(a));
  put_identity(*state.store, "bob", std::move(b));

  TESSARIN_TRY_ASSIGN(InitiatedSession initiated,
                      initiate_with_identity(*state.store, "alice", bundle_b));
  TESSARIN_TRY_VOID(demo_observe(state, "bob-user", b_b64, std::string("bob-dev")));
  put_session(*state.store, "sess_alice", initiated.session,
              SessionMeta{"bob-user", "bob-dev", "alice", "bob-user__bob-dev"});
  TESSARIN_TRY_VOID(persist_session(state, "sess_alice"));

  TESSARIN_TRY_ASSIGN(PairwiseSession sb,
                      respond_with_identity(*state.store, "bob", a_public,
                                            initiated.ephemeral_public, std::nullopt));
  TESSARIN_TRY_VOID(demo_observe(state, "alice-user", a_b64, std::string("alice-dev")));
  put_session(*state.store, "sess_bob", sb,
              SessionMeta{"alice-user", "alice-dev", "bob", "alice-user__alice-dev"});
  TESSARIN_TRY_VOID(persist_session(state, "sess_bob"));

  TESSARIN_TRY_ASSIGN(OpenedMessage first, seal_and_open(state, plaintext, a_b64));
  // A message can be withheld without an error, so the status needs its own check.
  if (first.status != "ok")
    return fail(CryptoError::internal("expected ok open, got " + first.status));
  std::string opened_text = first.plaintext.value_or("");
  if (opened_text != plaintext) return fail(CryptoError::internal("plaintext mismatch"));

  {
    NamedLock lock(state.local_store_mutex);
    store::LocalMessageMeta meta{"msg1", "conv1", 1, "received", std::string("alice-user")};
    TESSARIN_TRY_VOID(store::write_message_record(*state.local_store, meta, as_bytes(opened_text)));
    TESSARIN_TRY_ASSIGN(auto records,
                        store::read_conversation_messages(*state.local_store, "conv1"));
    // Checks the count as well as the content, so a duplicate record fails the demo too.
    if (records.size() != 1 ||
        std::string(records[0].payload.begin(), records[0].payload.end()) != plaintext) {
      return fail(CryptoError::internal("local message mismatch"));
    }
  }

  // Drive the identity checks into their change and mismatch cases.
  auto r1 = demo_observe(state, "alice-user", placeholder_key_b64(0x11), std::nullopt);
  // alice-user was observed with a_b64 above, so a different key has to be refused with
  // kIdentityKeyChanged.
  bool r1_changed = !r1.ok() && r1.error().kind == CryptoError::Kind::kIdentityKeyChanged;

  // The refused key must not have disturbed the conversation: the next message, with no claimed
  // key, still has to open.
  TESSARIN_TRY_ASSIGN(OpenedMessage second, seal_and_open(state, "second", std::nullopt));
  bool f2 = second.status == "ok" && second.plaintext == std::optional<std::string>("second");

  {
    NamedLock lock(state.local_store_mutex);
    // Unlike the observation above, this write is expected to replace the stored key, so the
    // record for alice-user no longer matches the key bob's session was made with.
    TESSARIN_TRY_VOID(store_peer_identity(*state.local_store, "alice-user",
                                          placeholder_key_b64(0x22), std::nullopt,
                                          current_time_millis()));
  }
  // Sealing still has to work: alice's session has bob-user as its peer, and that record is
  // unchanged. The same ciphertext serves the three refusals below.
  TESSARIN_TRY_ASSIGN(std::string blocked_text,
                      encrypt_with_session(state, "sess_alice", "blocked-msg"));
  TESSARIN_TRY_ASSIGN(OpenedMessage third, open_with_session(state, "sess_bob", blocked_text,
                                                             std::nullopt, std::nullopt));
  // Here the refusal is a successful result with its own status, and it must carry no plaintext.
  bool f3 = third.status == "identity_changed" && !third.plaintext.has_value();

  auto fourth = open_reporting_identity_change(state, "sess_bob", blocked_text);
  // The change may be reported as an IdentityChange value or as either of two error kinds; all
  // three count as blocked.
  bool f4 = (fourth.ok() && std::holds_alternative<IdentityChange>(*fourth)) ||
            (!fourth.ok() && (fourth.error().kind == CryptoError::Kind::kIdentityKeyChanged ||
                              fourth.error().kind == CryptoError::Kind::kOpenBlocked));

  auto fifth =
      open_with_session(state, "sess_bob", blocked_text, std::nullopt, placeholder_key_b64(0x33));
  // The claimed 0x33 key matches neither alice's real key nor the stored 0x22 one, and must be
  // reported as a mismatch of the claim, not as a changed identity.
  bool f5 = !fifth.ok() && fifth.error().kind == CryptoError::Kind::kClaimedIdentityMismatch;

  // One failed check makes the flag false but still returns the opened text.
  return DemoResult{opened_text, f2 && f3 && f4 && f5 && r1_changed};
}

}  // namespace

// Each lock taken here is released before the next reading, so the values may stem from slightly
// different moments.
CryptoResult<PingResult> ping_engine(CryptoState& state, const CryptoPingRequest& request) {
  bool ready = false;
  {
    NamedLock lock(state.local_store_mutex);
    ready = state.local_store.has_value();
  }
  std::size_t identities = 0;
  {
    NamedLock lock(state.store->identity_mutex);
    identities = state.store->identities.size();
  }
  std::size_t sessions = session_count(*state.store);
  return PingResult{true, request.nonce, identities, sessions, ready, kEngineId};
}

CryptoResult<SpikeRoundtripResult> run_spike_roundtrip(const std::string& plaintext) {
  TESSARIN_TRY_ASSIGN(std::string out, spike_roundtrip(plaintext));
  // Compared before out is moved into the answer.
  const bool same = out == plaintext;
  return SpikeRoundtripResult{same, std::move(out), kSpikeNote};
}

CryptoResult<OfflineRoundtripResult> run_offline_roundtrip_demo(const std::string& plaintext) {
  std::error_code ec;
  // The error_code overloads turn file system failures into results instead of exceptions.
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return fail(CryptoError::from_io(ec.message()));
  fs::path folder = tmp / ("tessarin-offline-demo-" + random_uuid_v4());
  // Private to this user from the start; the store's folders are made inside it.
  if (!fs::create_directory(folder, ec) || ec) return fail(CryptoError::from_io(ec.message()));
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  // Declared outside the block to outlive demo_state; this placeholder error is overwritten by the
  // demo's own result.
  CryptoResult<DemoResult> result = fail(CryptoError::internal("demo did not run"));
  {
    CryptoState demo_state;  // private; its keys wipe themselves when it ends
    result = offline_demo(demo_state, folder, plaintext);
  }
  // Runs after demo_state has ended, so the store object is gone before its files are. It also
  // precedes the unwrapping below, which returns early on failure and would leave the folder
  // behind. A failed removal does not change the answer.
  fs::remove_all(folder, ec);
  TESSARIN_TRY_ASSIGN(DemoResult demo, std::move(result));
  return OfflineRoundtripResult{std::move(demo.plaintext_out), demo.identity_change_blocks, 1};
}

}  // namespace tessarin::diagnostics
