// Shared helpers of the pairwise engine tests: an engine state with an open store in a private
// temporary folder (support/temp_dir.h), a way to run a command handler with a JSON argument
// object, and the argument objects of crypto_establish_session for both sides.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "common/command.h"
#include "crypto/primitives.h"
#include "engine/crypto_state.h"
#include "engine/local_store_open.h"
#include "store/store_layout.h"
#include "support/temp_dir.h"

namespace tessarin::testing {

// An engine state whose local store is open at <temp>/store under a random key.
struct OpenEngine {
  TempDir dir;
  crypto::CryptoState state;
  OpenEngine() { open(); }
  void open() {
    auto store = engine::open_local_store(root(), crypto::random_key());
    if (!store.ok()) throw std::runtime_error(store.error().message());
    NamedLock lock(state.local_store_mutex);
    state.local_store.emplace(std::move(store).value());
  }
  std::filesystem::path root() const { return dir.path() / "store"; }
};

using Handler = std::function<CommandAnswer(const CommandArgs&)>;

inline CommandArgs args_of(const std::string& command, const std::string& json_text) {
  auto parsed = json::parse(json_text);
  if (!parsed.ok()) throw std::runtime_error("bad test JSON: " + json_text);
  return CommandArgs{command, std::move(parsed).value(), false};
}

// The answer as compact JSON, or "ERR:" + the error text.
inline std::string run(const Handler& handler, const std::string& json_text = "{}") {
  CommandAnswer answer = handler(args_of("test", json_text));
  return answer.ok() ? json::dump(answer.value()) : "ERR:" + answer.error();
}

inline json::Ordered run_ok(const Handler& handler, const std::string& json_text = "{}") {
  CommandAnswer answer = handler(args_of("test", json_text));
  if (!answer.ok()) ADD_FAILURE() << "command failed: " << answer.error();
  return answer.ok() ? answer.value() : json::Ordered(nullptr);
}

// The argument object of crypto_establish_session for the side that starts a session with `peer`
// (anything with the peer's `user` and `device`) from the peer's public bundle; `extra` replaces
// or adds fields of the request.
template <typename Peer>
json::Ordered initiator_request(const Peer& peer, const json::Ordered& bundle,
                                json::Ordered extra = {}) {
  json::Ordered request = {{"localHandle", "id_local"},
                           {"remoteBundle", bundle},
                           {"initiator", true},
                           {"peerUserId", peer.user},
                           {"peerDeviceId", peer.device}};
  if (extra.is_object()) request.update(extra);
  return {{"request", request}};
}

// The same for the side that answers `initiator` (its `user`, `device` and generated `identity`),
// from the initiator's answer and the bundle it started from.
template <typename Peer>
json::Ordered responder_request(const Peer& initiator, const json::Ordered& established,
                                const json::Ordered& bundle, json::Ordered extra = {}) {
  json::Ordered request = {
      {"localHandle", "id_local"},
      {"remoteBundle", {{"identityPublicB64", "unused"}, {"signedPrekeyPublicB64", "unused"}}},
      {"initiator", false},
      {"remoteIdentityPublicB64", initiator.identity["identityPublicB64"]},
      {"remoteEkPublicB64", established["ephemeralPublicB64"]},
      {"remoteOpkPublicB64", bundle["oneTimePrekeyPublicB64"]},
      {"peerUserId", initiator.user},
      {"peerDeviceId", initiator.device}};
  if (extra.is_object()) request.update(extra);
  return {{"request", request}};
}

}  // namespace tessarin::testing
