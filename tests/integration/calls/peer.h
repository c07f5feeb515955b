// A native call session in a call_peer process, as the real-call tests see it: joining with a
// room key, its state snapshot and page events, and what it hears from the others.
#pragma once

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "common/json_value.h"
#include "room_env.h"

namespace tessarin::testing {

using namespace std::chrono_literals;

// The decoded sine tone is far above this; silence and undecryptable frames are far below.
constexpr double kHeardRms = 300;
constexpr double kSilentRms = 30;

inline std::string new_room_key() {
  std::array<std::uint8_t, 32> bytes{};
  RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
  return base64_encode(bytes);
}

// A microphone of one peer's own: a tone in syllable-long bursts (300 ms on, 200 ms off), fed by
// a pacat player into a null sink of the test sound server and recorded from that sink's monitor.
// Peers that shared one microphone would each play out what they also record. The bursts are
// there because the client's voice processing (noise suppression, echo cancellation, gain
// control) runs on every capture whatever the source options ask: it takes a tone that never
// stops for noise and pushes it down by 25 dB and more for seconds at a time.
class ToneMicrophone {
 public:
  ToneMicrophone(const std::string& name, int frequency_hz) : sink_("tone_" + name) {
    auto run = run_program(
        {"/usr/bin/env", "pactl", "load-module", "module-null-sink", "sink_name=" + sink_});
    if (run.exit_status != 0) return;
    module_ = trimmed(run.out);
    start_player(frequency_hz);
  }
  ~ToneMicrophone() {
    stop_ = true;
    if (player_ > 0) ::kill(player_, SIGTERM);  // a blocked write then fails
    if (writer_.joinable()) writer_.join();
    if (player_ > 0) ::waitpid(player_, nullptr, 0);
    if (feed_ >= 0) ::close(feed_);
    if (!module_.empty()) run_program({"/usr/bin/env", "pactl", "unload-module", module_});
  }
  ToneMicrophone(const ToneMicrophone&) = delete;
  ToneMicrophone& operator=(const ToneMicrophone&) = delete;

  bool ready() const { return !module_.empty() && player_ > 0; }
  std::string source() const { return sink_ + ".monitor"; }

 private:
  static constexpr int kRate = 48000;
  static constexpr int kPeriod = kRate / 2;          // 500 ms
  static constexpr int kOn = kRate * 3 / 10;         // 300 ms of tone
  static constexpr int kRamp = kRate / 100;          // 10 ms fades, so no clicks
  static constexpr double kAmplitude = 0.5 * 32767;  // as loud as the sound server's sine

  void start_player(int frequency_hz) {
    // A socket rather than a pipe: a write after the player ended fails instead of raising SIGPIPE.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "pacat",
                                     "--playback",
                                     "--raw",
                                     "--device=" + sink_,
                                     "--format=s16le",
                                     "--rate=" + std::to_string(kRate),
                                     "--channels=1",
                                     "--latency-msec=100"};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawn(&player_, args[0], &actions, nullptr, args.data(), environ) != 0) player_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    feed_ = ends[0];
    if (player_ <= 0) return;
    // The player takes samples as the sound server plays them, so a full socket paces the writer.
    writer_ = std::thread([this, frequency_hz] {
      std::vector<std::int16_t> block(kRate / 100);
      std::uint64_t position = 0;
      while (!stop_) {
        for (auto& sample : block) {
          int phase = static_cast<int>(position % kPeriod);
          double envelope =
              phase >= kOn ? 0.0
                           : std::min({1.0, phase / double(kRamp), (kOn - phase) / double(kRamp)});
          double t = static_cast<double>(position) / kRate;
          sample = static_cast<std::int16_t>(kAmplitude * envelope *
                                             std::sin(2 * M_PI * frequency_hz * t));
          ++position;
        }
        const char* bytes = reinterpret_cast<const char*>(block.data());
        std::size_t left = block.size() * sizeof(block[0]);
        while (left > 0 && !stop_) {
          ssize_t sent = ::send(feed_, bytes, left, MSG_NOSIGNAL);
          if (sent < 0 && errno == EINTR) continue;
          if (sent <= 0) return;
          bytes += sent;
          left -= static_cast<std::size_t>(sent);
        }
      }
    });
  }

  std::string sink_;
  std::string module_;
  pid_t player_ = -1;
  int feed_ = -1;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

// One native call session in a call_peer process of its own, speaking a tone of its own.
class Peer {
 public:
  Peer(std::string identity, int tone_hz)
      : identity_(std::move(identity)),
        microphone_(identity_ + "_" + std::to_string(::getpid()), tone_hz),
        process_({"PULSE_SOURCE=" + microphone_.source()}) {}

  bool has_microphone() const { return microphone_.ready(); }

  const std::string& identity() const { return identity_; }
  PeerProcess& process() { return process_; }

  // Installs the room key and joins with encryption; answers the start's error text.
  std::string join(const RoomServer& server, const std::string& room, const std::string& room_key) {
    std::string reply = process_.ask("join " + server.url + " " + mint_token(identity_, room) +
                                     " call-" + room + " " + room_key);
    return reply.rfind("ok ", 0) == 0 ? std::string() : reply;
  }

  json::Ordered snapshot() {
    std::string reply = process_.ask("state");
    return json::Ordered::parse(reply, nullptr, false);
  }
  // The snapshot entry of a remote participant, or null.
  json::Ordered remote(const std::string& identity) {
    json::Ordered state = snapshot();
    if (!state.is_object()) return nullptr;
    for (const auto& entry : state["participants"]) {
      if (entry["identity"] == identity && entry["isLocal"] == false) return entry;
    }
    return nullptr;
  }
  // Payloads of the "call://event" events so far, in order.
  json::Ordered events() { return json::Ordered::parse(process_.ask("events"), nullptr, false); }
  std::vector<std::string> event_kinds() {
    std::vector<std::string> kinds;
    for (const auto& event : events()) kinds.push_back(event["kind"].get<std::string>());
    return kinds;
  }
  bool saw_event(const std::string& kind) {
    auto kinds = event_kinds();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  }

  // RMS of what this side decodes from `identity` over `window`; -1 before a subscription.
  double hears(const std::string& identity, std::chrono::milliseconds window = 1000ms) {
    std::string reply = process_.ask("hears " + identity + " " + std::to_string(window.count()));
    return reply.empty() || reply.rfind("err", 0) == 0 ? -1 : std::stod(reply);
  }
  // RMS per remote participant, all measured during the same `window`.
  std::map<std::string, double> hears_all(std::chrono::milliseconds window) {
    std::map<std::string, double> levels;
    auto heard = json::Ordered::parse(process_.ask("hears_all " + std::to_string(window.count())),
                                      nullptr, false);
    if (!heard.is_object()) return levels;
    for (const auto& [identity, rms] : heard.items()) levels[identity] = rms.get<double>();
    return levels;
  }
  bool subscribed_to(const std::string& identity) { return hears(identity, 0ms) >= 0; }
  std::string encryption_state_of(const std::string& identity) {
    return process_.ask("encryption " + identity);
  }

  // User plus system CPU time of the peer process so far, in microseconds.
  long cpu_micros() {
    std::istringstream words(process_.ask("cpu"));
    long user = 0, system = 0;
    words >> user >> system;
    return user + system;
  }

  void set_muted(bool muted) { ASSERT_EQ(process_.ask(muted ? "mute 1" : "mute 0"), "ok"); }
  void leave() { ASSERT_EQ(process_.ask("leave"), "ok"); }

 private:
  std::string identity_;
  ToneMicrophone microphone_;
  PeerProcess process_;
};

}  // namespace tessarin::testing
