// crypto_open_message with an arbitrary ciphertext on a session in an open store: every input
// is answered (an outcome or an error text), and an input that does not open leaves the
// session exactly as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/base64.h"
#include "engine/local_store_open.h"
#include "store/store_layout.h"
#include "store/store_writes.h"
#include "support/crypto_commands.h"

using namespace tessarin;
using namespace tessarin::crypto;
using namespace tessarin::pairwise;

namespace {

// The seed corpus holds messages sealed for this session: receive chain key 0x00..0x1f.
PairwiseSession fixed_session() {
  PairwiseSession s;
  for (int i = 0; i < 32; ++i) {
    s.recv_chain_key.bytes[i] = static_cast<std::uint8_t>(i);
    s.send_chain_key.bytes[i] = static_cast<std::uint8_t>(0x80 + i);
  }
  PublicKey peer{};
  peer.fill(0x09);
  s.peer_identity = peer;
  return s;
}

struct Engine {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "tessarin-open-message-fuzz";
  PairwiseState state;
  Engine() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    auto store = tessarin::engine::open_local_store(folder, Key32{});
    if (!store.ok()) std::abort();
    state.local_store.emplace(std::move(store).value());
  }
  ~Engine() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Engine& fuzz_engine() {
  static Engine e;
  return e;
}

json::Value text_value(std::string text) {
  json::Value v;
  v.kind = json::Value::Kind::kString;
  v.text = std::move(text);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Engine& e = fuzz_engine();
  put_session(*e.state.store, "sess_peer__dev", fixed_session(),
              SessionMeta{"peer", "dev", "id_local", "peer__dev"});
  e.state.local_store->peers.clear();
  // Each input meets the session fresh, without answers kept from earlier inputs: what waits for
  // the store's commit is written first, then the kept answers are removed.
  if (!store::commit_store_writes(*e.state.local_store).ok()) std::abort();
  std::error_code ec;
  std::filesystem::remove_all(e.folder / store::kOpenedDir, ec);

  // The first byte chooses between the bytes as a message (sent in base64) and as raw text.
  std::string ciphertext = size > 0 && (data[0] & 1)
                               ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                               : base64_encode(std::span<const std::uint8_t>(data, size));
  json::Value request;
  request.kind = json::Value::Kind::kObject;
  request.members.push_back(json::Member{"sessionHandle", text_value("sess_peer__dev")});
  request.members.push_back(json::Member{"ciphertextB64", text_value(ciphertext)});
  json::Value payload;
  payload.kind = json::Value::Kind::kObject;
  payload.members.push_back(json::Member{"request", std::move(request)});
  CommandAnswer answer = tessarin::testing::run_pairwise_command(
      "crypto_open_message", e.state,
      CommandArgs{"crypto_open_message", std::move(payload), false});

  const PairwiseSession& after = e.state.store->sessions.at("sess_peer__dev");
  PairwiseSession before = fixed_session();
  const bool unchanged = after.recv_n == 0 && after.recv_chain_key == before.recv_chain_key &&
                         after.send_chain_key == before.send_chain_key && after.send_n == 0;
  // An authentic message whose plaintext is not UTF-8 is consumed and then refused; one opened
  // moves the session past its number (up to 2000 numbers ahead are accepted).
  const bool stepped = after.recv_n >= 1 && after.recv_n <= 2001;
  const bool consumed = stepped && !answer.ok() && answer.error() == "decrypt failed";
  if (!answer.ok() && !unchanged && !consumed) std::abort();
  if (answer.ok() && answer.value()["status"] == "ok" && !stepped) std::abort();
  return 0;
}
