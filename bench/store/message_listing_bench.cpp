// The native floor of opening a conversation: the message listing command on a store of one
// 5,000-line and one 50-line conversation, timed natively in interleaved rounds, from the
// argument object to the answer's JSON text (what the bridge then carries to the page), and the
// reading of the records alone. Lines are laid down through the put command with the payload
// the page stores for a text line, so each record is the size the window's listing reads.
// Prints the cost per line of the long listing with its spread, and the long / short ratio.
//   message_listing_bench [rounds]   (default 21)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/json_value.h"
#include "crypto/primitives.h"
#include "engine/local_store_open.h"
#include "store/commands.h"
#include "store/message_records.h"
#include "store/store_state.h"
#include "store/store_writes.h"
#include "support/rounds.h"

namespace {

namespace fs = std::filesystem;
using namespace tessarin;

constexpr int kLong = 5'000;
constexpr int kShort = 50;

CommandArgs args_of(std::string command, json::Ordered payload) {
  CommandArgs args;
  args.command = std::move(command);
  args.payload = *json::parse(json::dump(payload));
  return args;
}

// The payload text the page stores for one text line (see the page's stored record).
std::string line_payload(const std::string& id, const std::string& peer, std::int64_t ts, int i) {
  json::Ordered payload{{"v", 1},
                        {"body", "line " + std::to_string(i) + " of " + id.substr(0, 8)},
                        {"direction", i % 2 ? "out" : "in"},
                        {"clientMsgId", id},
                        {"peerUserId", peer},
                        {"ts", ts},
                        {"serverTs", "2023-11-14T22:13:20.000Z"},
                        {"status", i % 2 ? "sent" : "received"},
                        {"kind", "text"}};
  return json::dump(payload);
}

void seed(store::StoreState& state, const std::string& conversation, int lines) {
  const std::string peer = "5b0f3c1e-8d2a-4b7e-9f41-0c6a2d8e7b13";
  for (int i = 0; i < lines; ++i) {
    const std::int64_t ts = 1'700'000'000'000 + std::int64_t{i} * 1000;
    char id[32];
    std::snprintf(id, sizeof id, "%.8s-%06d", conversation.c_str(), i);
    json::Ordered request{{"id", id},           {"conversationId", conversation},
                          {"serverTs", ts},     {"sendState", i % 2 ? "sent" : "received"},
                          {"peerUserId", peer}, {"payload", line_payload(id, peer, ts, i)}};
    auto answer =
        store::local_store_put_message(state, args_of("put", json::Ordered{{"request", request}}));
    if (!answer.ok()) {
      std::fprintf(stderr, "seeding failed: %s\n", answer.error().c_str());
      std::exit(1);
    }
  }
}

// The command from its arguments to the answer text; returns the text's size.
std::size_t list_answer(store::StoreState& state, const std::string& conversation, int lines) {
  auto answer = store::local_store_list_messages(
      state, args_of("local_store_list_messages", json::Ordered{{"conversationId", conversation}}));
  if (!answer.ok() || answer.value().size() != static_cast<std::size_t>(lines)) {
    std::fprintf(stderr, "listing incomplete\n");
    std::exit(1);
  }
  return json::dump(answer.value()).size();
}

void read_records(store::StoreState& state, const std::string& conversation, int lines) {
  auto read = store::read_conversation_messages(*state.local_store, conversation);
  if (!read.ok() || read->size() != static_cast<std::size_t>(lines)) {
    std::fprintf(stderr, "reading incomplete\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  std::random_device rd;
  const fs::path root =
      fs::temp_directory_path() / ("tessarin-listing-bench-" + std::to_string(rd()));
  fs::create_directories(root);
  int status = 0;
  {
    store::StoreState state;
    state.local_store.emplace(*engine::open_local_store(root, crypto::random_key()));
    const std::string long_id = "7a1c2e90-long-conversation";
    const std::string short_id = "3f4d5b61-short-conversation";
    seed(state, long_id, kLong);
    seed(state, short_id, kShort);
    if (!store::commit_store_writes(*state.local_store).ok()) status = 1;

    std::vector<double> long_ns, short_ns, read_long_ns, read_short_ns;
    std::size_t long_bytes = list_answer(state, long_id, kLong);  // warm the page cache
    list_answer(state, short_id, kShort);
    for (int round = 0; round < rounds; ++round) {
      long_ns.push_back(bench::time_ns([&] { list_answer(state, long_id, kLong); }));
      short_ns.push_back(bench::time_ns([&] { list_answer(state, short_id, kShort); }));
      read_long_ns.push_back(bench::time_ns([&] { read_records(state, long_id, kLong); }));
      read_short_ns.push_back(bench::time_ns([&] { read_records(state, short_id, kShort); }));
    }
    auto per_line = [](std::vector<double> ns, int lines) {
      for (double& v : ns) v = v / 1000.0 / lines;
      return ns;
    };
    std::printf(
        "message listing, natively, %d interleaved rounds; answer of %d lines: %zu bytes "
        "(%.0f a line)\n",
        rounds, kLong, long_bytes, static_cast<double>(long_bytes) / kLong);
    bench::print_value("listing command to answer text, 5,000 lines, per line",
                       per_line(long_ns, kLong), "us", "(the floor of the bridge's read)");
    bench::print_value("listing command to answer text, 50 lines, per line",
                       per_line(short_ns, kShort), "us", "");
    bench::print_value("reading and opening the records alone, 5,000 lines, per line",
                       per_line(read_long_ns, kLong), "us", "");
    bench::print_value("reading and opening the records alone, 50 lines, per line",
                       per_line(read_short_ns, kShort), "us", "");
    bench::print_ratio("listing 5,000 lines / 50 lines", long_ns, short_ns, "(linear: 100x)");
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
