// Two parties of a pairwise conversation for the engine tests: each an engine with an open store
// and a generated identity, the session between them, and a restart of one party.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/local_store_open.h"
#include "pairwise/session_persistence.h"
#include "store/store_writes.h"
#include "support/crypto_commands.h"
#include "unit/pairwise/pairwise_test_support.h"

namespace tessarin::pairwise::parties {

using tessarin::testing::initiator_request;
using tessarin::testing::OpenEngine;
using tessarin::testing::responder_request;

// One side of a conversation: an engine with an open store and a generated identity.
struct Party : OpenEngine {
  std::string user;
  std::string device;
  json::Ordered identity;
  Party(std::string user_id, std::string device_id)
      : user(std::move(user_id)), device(std::move(device_id)) {
    identity = call("crypto_generate_identity", "{}").value();
  }
  // A pairwise command, run through its row.
  CommandAnswer call(std::string_view command, const std::string& args) {
    return testing::run_pairwise_command(command, state, testing::args_of("test", args));
  }
  std::string text(std::string_view command, const std::string& args) {
    CommandAnswer answer = call(command, args);
    return answer.ok() ? json::dump(answer.value()) : "ERR:" + answer.error();
  }
  json::Ordered bundle() {
    return call("crypto_export_public_bundle", R"({"handle":"id_local"})").value();
  }
  std::string seal(const std::string& handle, const std::string& plaintext) {
    json::Ordered args = {{"request", {{"sessionHandle", handle}, {"plaintext", plaintext}}}};
    auto answer = call("crypto_seal_message", json::dump(args));
    EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error());
    return answer.ok() ? answer.value()["ciphertextB64"].get<std::string>() : "";
  }
  std::string open(const std::string& handle, const std::string& ciphertext,
                   json::Ordered extra = json::Ordered::object()) {
    json::Ordered request = {{"sessionHandle", handle}, {"ciphertextB64", ciphertext}};
    request.update(extra);
    return text("crypto_open_message", json::dump(json::Ordered{{"request", request}}));
  }
  std::string lookup(const std::string& peer) {
    return text("crypto_peer_identity_lookup", json::dump(json::Ordered{{"peerUserId", peer}}));
  }
};

struct Conversation {
  Party alice{"alice", "a-dev"};
  Party bob{"bob", "b-dev"};
  json::Ordered a_side;  // alice's answer (initiator)
  json::Ordered b_side;  // bob's answer (responder)
  Conversation() {
    json::Ordered bundle = bob.bundle();
    a_side =
        alice.call("crypto_establish_session", json::dump(initiator_request(bob, bundle))).value();
    b_side =
        bob.call("crypto_establish_session", json::dump(responder_request(alice, a_side, bundle)))
            .value();
  }
  std::string a() const { return a_side["sessionHandle"]; }
  std::string b() const { return b_side["sessionHandle"]; }
};

inline std::string ok_open(const std::string& plaintext, const std::string& peer) {
  return R"({"status":"ok","plaintext":")" + plaintext + R"(","peerUserId":")" + peer +
         R"(","storedIdentityPublicB64":null,"newIdentityPublicB64":null})";
}

// What waits for the store's commit, made durable (as a clean stop does).
inline void commit(Party& p) {
  NamedLock lock(p.state.local_store_mutex);
  ASSERT_TRUE(store::commit_store_writes(*p.state.local_store).ok());
}

// A later start of the party after the program was killed: its store opened again from the
// files under the same key (what waited for the commit is gone) and its sessions restored; the
// identity stays in memory.
inline void restart_after_kill(Party& p) {
  Key32 dek = p.state.local_store->dek;
  {
    NamedLock lock(p.state.local_store_mutex);
    p.state.local_store.reset();
  }
  auto reopened = engine::open_local_store(p.root(), dek);
  ASSERT_TRUE(reopened.ok());
  {
    NamedLock lock(p.state.local_store_mutex);
    p.state.local_store.emplace(std::move(reopened).value());
  }
  ASSERT_TRUE(restore_sessions(p.state).ok());
}

// A later start after a clean stop (which commits).
inline void restart(Party& p) {
  commit(p);
  restart_after_kill(p);
}

}  // namespace tessarin::pairwise::parties
