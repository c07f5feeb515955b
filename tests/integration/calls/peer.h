// A native call session in a call_peer process, as the real-call tests see it: joining with a
// room key, its state snapshot and page events, and what it hears from the others.
#pragma once

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <map>
#include <sstream>
#include <string>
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

// A microphone of one peer's own: a tone played into a null sink of the test sound server,
// recorded from that sink's monitor. Peers that shared one microphone would each play out what
// they also record, and a client's echo canceller takes that for echo and removes it.
class ToneMicrophone {
 public:
  ToneMicrophone(const std::string& name, int frequency_hz) : sink_("tone_" + name) {
    load({"module-null-sink", "sink_name=" + sink_});
    load({"module-sine", "sink=" + sink_, "frequency=" + std::to_string(frequency_hz)});
  }
  ~ToneMicrophone() {
    for (auto module = modules_.rbegin(); module != modules_.rend(); ++module) {
      run_program({"/usr/bin/env", "pactl", "unload-module", *module});
    }
  }
  ToneMicrophone(const ToneMicrophone&) = delete;
  ToneMicrophone& operator=(const ToneMicrophone&) = delete;

  bool ready() const { return modules_.size() == 2; }
  std::string source() const { return sink_ + ".monitor"; }

 private:
  void load(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/env", "pactl", "load-module"});
    auto run = run_program(arguments);
    if (run.exit_status == 0) modules_.push_back(trimmed(run.out));
  }

  std::string sink_;
  std::vector<std::string> modules_;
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
