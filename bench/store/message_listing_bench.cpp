// The native floor of opening a conversation: the message listing command on a store of one
// 5,000-line and one 50-line conversation, timed natively in interleaved rounds, from the
// argument object to the answer's JSON text (what the bridge then carries to the page), and the
// reading of the records alone. Lines are laid down through the put command with the payload
// the page stores for a text line, so each record is the size the window's listing reads.
// Prints the cost per line of the long listing with its spread, and the long / short ratio; and
// the newest-lines command on the long one (the first answer a window asks for on opening it).
//   message_listing_bench [rounds]   (default 21)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/command_binding.h"
#include "common/json_value.h"
#include "crypto/primitives.h"
#include "engine/local_store_open.h"
#include "store/message_history.h"
#include "store/message_records.h"
#include "store/store_state.h"
#include "store/store_writes.h"
#include "support/rounds.h"

namespace {

namespace fs = std::filesystem;
using namespace tessarin;

constexpr int kLong = 5'000;
constexpr int kShort = 50;
constexpr int kNewest = 100;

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
    auto put = store::MessageHistory(state).put(store::PutLocalMessageRequest{
        id, conversation, ts, i % 2 ? "sent" : "received", peer, line_payload(id, peer, ts, i)});
    if (!put.ok()) {
      std::fprintf(stderr, "seeding failed\n");
      std::exit(1);
    }
  }
}

// The listing command's work from the conversation id to the answer text (what the bridge then
// carries to the page); returns the text's size.
std::size_t list_answer(store::StoreState& state, const std::string& conversation, int lines) {
  CommandAnswer answer = to_answer(store::MessageHistory(state).list(conversation));
  if (!answer.ok() || answer.value().size() != static_cast<std::size_t>(lines)) {
    std::fprintf(stderr, "listing incomplete\n");
    std::exit(1);
  }
  return json::dump(answer.value()).size();
}

// The newest-lines command (the first answer a window asks for when it opens a conversation).
std::size_t list_newest(store::StoreState& state, const std::string& conversation, int limit) {
  CommandAnswer answer = to_answer(
      store::MessageHistory(state).list_newest(conversation, static_cast<std::uint32_t>(limit)));
  if (!answer.ok() || answer.value().size() != static_cast<std::size_t>(limit)) {
    std::fprintf(stderr, "newest listing incomplete\n");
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

    std::vector<double> long_ns, short_ns, read_long_ns, read_short_ns, newest_ns;
    std::size_t long_bytes = list_answer(state, long_id, kLong);  // warm the page cache
    list_answer(state, short_id, kShort);
    for (int round = 0; round < rounds; ++round) {
      long_ns.push_back(bench::time_ns([&] { list_answer(state, long_id, kLong); }));
      short_ns.push_back(bench::time_ns([&] { list_answer(state, short_id, kShort); }));
      read_long_ns.push_back(bench::time_ns([&] { read_records(state, long_id, kLong); }));
      read_short_ns.push_back(bench::time_ns([&] { read_records(state, short_id, kShort); }));
      newest_ns.push_back(bench::time_ns([&] { list_newest(state, long_id, kNewest); }));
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
    bench::print_value("newest 100 of the 5,000 lines, to answer text, per line of the 5,000",
                       per_line(newest_ns, kLong), "us", "(every record is still read)");
    bench::print_ratio("listing 5,000 lines / 50 lines", long_ns, short_ns, "(linear: 100x)");
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
