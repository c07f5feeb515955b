// Shared helpers of the pairwise engine tests: a private temporary folder, an engine state
// with an open store in it, and a way to run a command handler with a JSON argument object.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "common/command.h"
#include "crypto/crypto_state.h"
#include "crypto/primitives.h"
#include "store/store_layout.h"

namespace tessarin::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("tessarin-pairwise-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An engine state whose local store is open at <temp>/store under a random key.
struct OpenEngine {
  TempDir dir;
  crypto::CryptoState state;
  OpenEngine() { open(); }
  void open() {
    auto store = store::open_local_store(root(), crypto::random_key());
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

}  // namespace tessarin::testing
