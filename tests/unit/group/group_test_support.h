// Shared helpers of the group tests: a member with its own engine, open store and credential
// store, calls of the group commands with JSON arguments, and pairwise sessions between members.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/atomic_file.h"
#include "group/group_state_file.h"
#include "platform/credentials/memory_credential_store.h"
#include "support/crypto_commands.h"
#include "support/engine_commands.h"
#include "unit/pairwise/pairwise_test_support.h"

namespace tessarin::group::testing {

struct Member : tessarin::testing::OpenEngine {
  std::string user;
  platform::MemoryCredentialStore credentials;
  explicit Member(std::string user_id = "carol") : user(std::move(user_id)) {}

  // A command of the engine, the store, the group or the pairwise rows, run through its row.
  CommandAnswer call(std::string_view command, const json::Ordered& args) {
    return tessarin::testing::run_engine_command(
        command, state, credentials, tessarin::testing::args_of("test", json::dump(args)));
  }
  // Compact JSON of the answer, or "ERR:" + the error text.
  std::string text(std::string_view command, const json::Ordered& args) {
    CommandAnswer answer = call(command, args);
    return answer.ok() ? json::dump(answer.value()) : "ERR:" + answer.error();
  }
  json::Ordered ok(std::string_view command, const json::Ordered& args) {
    CommandAnswer answer = call(command, args);
    EXPECT_TRUE(answer.ok()) << answer.error();
    return answer.ok() ? answer.value() : json::Ordered(nullptr);
  }

  json::Ordered init(const std::string& conversation, std::vector<std::string> members = {},
                     json::Ordered epoch = nullptr) {
    return ok("crypto_group_init", {{"request",
                                     {{"conversationId", conversation},
                                      {"localUserId", user},
                                      {"initialMemberIds", members},
                                      {"initialEpoch", epoch}}}});
  }
  // The group state as stored (fails the test when it does not load).
  GroupState stored(const std::string& conversation) {
    auto loaded = require_group_state(*state.local_store, conversation);
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().command_text());
    return loaded.ok() ? std::move(loaded).value() : GroupState{};
  }
  void store_state(const GroupState& group) {
    ASSERT_TRUE(
        save_group_state(*state.local_store, group, store::dek_keyring(state, credentials)).ok());
  }
  std::filesystem::path group_file(const std::string& component) const {
    return root() / "groups" / (component + ".blob");
  }
  std::string file_bytes(const std::filesystem::path& path) const {
    auto bytes = read_file_bytes(path);
    return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : "<none>";
  }
};

// A member with an identity, so that pairwise sessions can be built with another such member.
struct Peer : Member {
  std::string device = "dev";
  json::Ordered identity;
  explicit Peer(std::string user_id) : Member(std::move(user_id)) {
    identity = tessarin::testing::run_pairwise_command("crypto_generate_identity", state,
                                                       tessarin::testing::args_of("test", "{}"))
                   .value();
  }
};

// Pairwise sessions a -> b (a initiates) and b -> a; answers {a's handle, b's handle}.
inline std::pair<std::string, std::string> connect(Peer& a, Peer& b) {
  auto establish = [](Peer& side, const json::Ordered& request) {
    return tessarin::testing::run_pairwise_command(
               "crypto_establish_session", side.state,
               tessarin::testing::args_of("test", json::dump(request)))
        .value();
  };
  json::Ordered bundle = tessarin::testing::run_pairwise_command(
                             "crypto_export_public_bundle", b.state,
                             tessarin::testing::args_of("test", R"({"handle":"id_local"})"))
                             .value();
  json::Ordered a_side = establish(a, tessarin::testing::initiator_request(b, bundle));
  json::Ordered b_side = establish(b, tessarin::testing::responder_request(a, a_side, bundle));
  return {a_side["sessionHandle"], b_side["sessionHandle"]};
}

}  // namespace tessarin::group::testing
