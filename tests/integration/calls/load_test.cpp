// Load: eight native call sessions, each in its own process, in one encrypted room for 30
// seconds. Every participant must keep hearing every other one and nobody may drop out. The CPU
// time of the room server and of each client over the run is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "peer.h"
#include "support/test_environment.h"

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using testing::kHeardRms;
using testing::Peer;
using testing::wait_until;

constexpr int kParticipants = 8;
constexpr auto kDuration = 30s;

long server_cpu_micros(const testing::RoomServer& server) {
  auto stats = json::Ordered::parse(testing::get_control(server, "/stats"), nullptr, false);
  if (!stats.is_object()) return -1;
  return stats["userCpuMicros"].get<long>() + stats["systemCpuMicros"].get<long>();
}

TEST(RoomLoad, EightParticipantsHearEachOtherForThirtySeconds) {
  auto server = testing::room_server_from_environment();
  TESSARIN_REQUIRE_ENVIRONMENT(server, "needs scripts/netns-run --room-server");
  TESSARIN_REQUIRE_ENVIRONMENT(std::getenv("PULSE_SERVER") != nullptr,
                               "needs scripts/with-test-env (no PULSE_SERVER)");
  const std::string room = "load";
  const std::string key = testing::new_room_key();

  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < kParticipants; ++i) {
    peers.push_back(std::make_unique<Peer>("p" + std::to_string(i), 300 + 170 * i));
    ASSERT_TRUE(peers.back()->has_microphone()) << peers.back()->identity();
  }
  for (auto& peer : peers) ASSERT_EQ(peer->join(*server, room, key), "") << peer->identity();
  for (auto& peer : peers) {
    for (auto& other : peers) {
      if (other == peer) continue;
      ASSERT_TRUE(wait_until([&] { return peer->subscribed_to(other->identity()); }, 30s))
          << peer->identity() << " never subscribed to " << other->identity();
    }
  }

  long server_before = server_cpu_micros(*server);
  std::vector<long> cpu_before;
  for (auto& peer : peers) cpu_before.push_back(peer->cpu_micros());
  auto started = std::chrono::steady_clock::now();
  double wall_started =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

  // Every client measures all its remotes at once, one second at a time, for the whole run.
  // heard[i][j][b] counts the windows of block b in which client i heard client j.
  constexpr int kBlocks = 6;
  std::vector<std::vector<std::array<int, kBlocks>>> heard(
      kParticipants, std::vector<std::array<int, kBlocks>>(kParticipants));
  std::vector<int> windows(kParticipants);
  // by_second[i][j][s]: client i heard client j in a window that began in second s of the run.
  constexpr int kSeconds = static_cast<int>(kDuration / 1s);
  std::vector<std::vector<std::array<bool, kSeconds>>> by_second(
      kParticipants, std::vector<std::array<bool, kSeconds>>(kParticipants));
  // level_by_second[i][j][s]: what client i measured of client j in that window (RMS).
  std::vector<std::vector<std::array<double, kSeconds>>> level_by_second(
      kParticipants, std::vector<std::array<double, kSeconds>>(kParticipants));
  std::vector<std::thread> listeners;
  for (int i = 0; i < kParticipants; ++i) {
    listeners.emplace_back([&, i] {
      while (true) {
        auto elapsed = std::chrono::steady_clock::now() - started;
        if (elapsed >= kDuration) return;
        int block = static_cast<int>(elapsed * kBlocks / kDuration);
        int second = static_cast<int>(elapsed / 1s);
        auto levels = peers[i]->hears_all(1s);
        ++windows[i];
        for (int j = 0; j < kParticipants; ++j) {
          auto level = levels.find(peers[j]->identity());
          if (level != levels.end()) level_by_second[i][j][second] = level->second;
          if (level != levels.end() && level->second > kHeardRms) {
            ++heard[i][j][block];
            by_second[i][j][second] = true;
          }
        }
      }
    });
  }
  for (auto& listener : listeners) listener.join();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // A loaded machine loses single windows (a client's capture or playout falls behind), so a
  // pair counts as heard when it was heard at least once in every five-second block.
  int heard_windows = 0;
  int pair_windows = 0;
  for (int i = 0; i < kParticipants; ++i) {
    for (int j = 0; j < kParticipants; ++j) {
      if (i == j) continue;
      pair_windows += windows[i];
      for (int b = 0; b < kBlocks; ++b) {
        heard_windows += heard[i][j][b];
        EXPECT_GT(heard[i][j][b], 0)
            << peers[i]->identity() << " did not hear " << peers[j]->identity() << " in seconds "
            << b * 5 << "-" << b * 5 + 5;
      }
    }
  }
  // Nobody dropped: every client is still connected with all the others, and no client saw a
  // departure or a disconnection.
  for (auto& peer : peers) {
    json::Ordered state = peer->snapshot();
    EXPECT_EQ(state["connectionState"], "Connected") << peer->identity();
    EXPECT_EQ(state["participants"].size(), static_cast<std::size_t>(kParticipants))
        << peer->identity();
    for (const std::string& kind : peer->event_kinds()) {
      EXPECT_TRUE(kind != "participant_disconnected" && kind != "disconnected")
          << peer->identity() << " saw " << kind;
    }
  }

  auto share = [&](long micros) { return 100.0 * static_cast<double>(micros) / 1e6 / seconds; };
  std::printf("CPU over %.1f s of %d participants (percent of one core):\n", seconds,
              kParticipants);
  long server_used = server_cpu_micros(*server) - server_before;
  std::printf("  room server  %6.1f %%\n", share(server_used));
  for (int i = 0; i < kParticipants; ++i) {
    long used = peers[i]->cpu_micros() - cpu_before[i];
    std::printf("  client %-5s %6.1f %%  (%.2f x the room server)\n", peers[i]->identity().c_str(),
                share(used), server_used > 0 ? static_cast<double>(used) / server_used : 0.0);
  }
  std::printf("heard in %d of %d one-second windows of the %d pairs\n", heard_windows, pair_windows,
              kParticipants * (kParticipants - 1));
  // A speaker lost by everyone at once shows as a run of zeros in its line.
  std::printf("listeners that heard each speaker, second by second from %.1f (Unix time):\n",
              wall_started);
  for (int j = 0; j < kParticipants; ++j) {
    std::string line;
    for (int second = 0; second < kSeconds; ++second) {
      int count = 0;
      for (int i = 0; i < kParticipants; ++i) count += i != j && by_second[i][j][second] ? 1 : 0;
      line.push_back(static_cast<char>('0' + count));
    }
    std::printf("  %-5s %s\n", peers[j]->identity().c_str(), line.c_str());
  }
  // A sender whose capture is pushed down shows as a dip in its line while the others stay.
  std::printf("loudest RMS any listener measured of each speaker, second by second:\n");
  for (int j = 0; j < kParticipants; ++j) {
    std::printf("  %-5s", peers[j]->identity().c_str());
    for (int second = 0; second < kSeconds; ++second) {
      double loudest = 0;
      for (int i = 0; i < kParticipants; ++i) {
        if (i != j) loudest = std::max(loudest, level_by_second[i][j][second]);
      }
      std::printf(" %5.0f", loudest);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace tessarin
