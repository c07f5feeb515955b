// call_peer: one native call session in its own process, driven line by line on standard input
// by the real-call tests (one session per process, as in the desktop program). Each command
// line gets one answer line on standard output:
//   join URL TOKEN CALL_ID ROOM_KEY  -> "ok HANDLE" or "err TEXT" (ROOM_KEY "-" joins unencrypted)
//   state                            -> the CallStateSnapshot as JSON, or "err TEXT"
//   events                           -> the payloads of the "call://event" events so far, as a
//                                       JSON array
//   mute 1|0                         -> "ok" or "err TEXT"
//   hears IDENTITY MILLISECONDS      -> RMS of the audio decoded from IDENTITY in that window,
//                                       or "err TEXT" before a subscription
//   hears_all MILLISECONDS           -> {"IDENTITY": RMS, ...} for every remote participant with a
//                                       subscribed audio track, measured at the same time
//   encryption IDENTITY              -> the last frame-encryption state reported for IDENTITY
//                                       ("-" when none)
//   cpu                              -> user and system CPU time of this process in microseconds
//   leave                            -> "ok"
// End of input leaves the call and ends the program. CALL_PEER_LOG=all prints every line the
// client logs to standard error.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calls/call_session_service.h"
#include "common/json_write.h"
#include "platform/media_room/livekit/livekit_client.h"
#include "platform/media_room/room_probe.h"
#include "support/fake_app.h"

namespace {

using namespace tessarin;

platform::media::RoomMediaProbe* probe_of(calls::CallState& state) {
  NamedLock lock(state.session_mutex);
  if (!state.session || !state.session->room) return nullptr;
  return platform::media::room_media_probe(*state.session->room);
}

std::string join(calls::CallState& state, calls::CallSessionService& session,
                 std::istringstream& words, std::string& handle) {
  std::string url, token, call_id, key;
  words >> url >> token >> call_id >> key;
  bool encrypted = key != "-";
  if (encrypted) {
    NamedLock keys(state.keys_mutex, "call keys");
    auto installed = state.keys.install_room_key(call_id, key);
    if (!installed.ok()) return "err " + calls::command_text(installed.error());
  }
  auto started =
      session.start(calls::CallSessionStartRequest{call_id, url, token, false, encrypted});
  if (!started.ok()) return "err " + calls::command_text(started.error());
  handle = started->handle;
  return "ok " + handle;
}

std::string answer(calls::CallState& state, calls::CallSessionService& session,
                   testing::FakeApp& app, const std::string& line, std::string& handle) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "join") return join(state, session, words, handle);
  if (command == "state") {
    auto snapshot = session.get_state(calls::CallSessionGetStateRequest{handle});
    return snapshot.ok() ? json::write_value(*snapshot).dump()
                         : "err " + calls::command_text(snapshot.error());
  }
  if (command == "events") {
    json::Ordered kinds = json::Ordered::array();
    for (const auto& event : app.events_named("call://event")) kinds.push_back(event.payload);
    return kinds.dump();
  }
  if (command == "mute") {
    int muted = 0;
    words >> muted;
    auto done = session.set_muted(calls::CallSessionMuteRequest{muted != 0});
    return done.ok() ? "ok" : "err " + calls::command_text(done.error());
  }
  if (command == "hears") {
    std::string identity;
    long milliseconds = 0;
    words >> identity >> milliseconds;
    auto* probe = probe_of(state);
    if (probe == nullptr) return "err no session";
    auto rms = probe->remote_audio_rms(identity, std::chrono::milliseconds(milliseconds));
    return rms.ok() ? std::to_string(*rms) : "err " + rms.error();
  }
  if (command == "hears_all") {
    long milliseconds = 0;
    words >> milliseconds;
    auto* probe = probe_of(state);
    if (probe == nullptr) return "err no session";
    std::vector<std::string> identities;
    {
      NamedLock lock(state.session_mutex);
      for (const auto& remote : state.session->room->remote_participants()) {
        identities.push_back(remote.identity);
      }
    }
    std::vector<Result<double>> levels(identities.size(), fail("not measured"));
    std::vector<std::thread> meters;
    for (std::size_t i = 0; i < identities.size(); ++i) {
      meters.emplace_back([&, i] {
        levels[i] = probe->remote_audio_rms(identities[i], std::chrono::milliseconds(milliseconds));
      });
    }
    for (auto& meter : meters) meter.join();
    json::Ordered heard = json::Ordered::object();
    for (std::size_t i = 0; i < identities.size(); ++i) {
      if (levels[i].ok()) heard[identities[i]] = *levels[i];
    }
    return heard.dump();
  }
  if (command == "encryption") {
    std::string identity;
    words >> identity;
    auto* probe = probe_of(state);
    if (probe == nullptr) return "err no session";
    auto states = probe->encryption_states();
    auto found = states.find(identity);
    return found == states.end() ? "-" : found->second;
  }
  if (command == "cpu") {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto micros = [](const timeval& t) { return t.tv_sec * 1000000L + t.tv_usec; };
    return std::to_string(micros(usage.ru_utime)) + " " + std::to_string(micros(usage.ru_stime));
  }
  if (command == "leave") {
    (void)session.disconnect();
    return "ok";
  }
  return "err unknown command " + command;
}

// The client's warnings and errors; with CALL_PEER_LOG=all every line it logs (with RUST_LOG=debug
// that includes the audio-processing configuration the media engine applies), each marked with
// this process's id.
platform::media::ffi::LogSink log_sink() {
  const char* wanted = std::getenv("CALL_PEER_LOG");
  if (wanted == nullptr || std::string_view(wanted) != "all") {
    return platform::media::livekit_warning_log();
  }
  return [pid = ::getpid()](std::string_view level, std::string_view message) {
    std::fprintf(stderr, "[call_peer %d %.*s] %.*s\n", static_cast<int>(pid),
                 static_cast<int>(level.size()), level.data(), static_cast<int>(message.size()),
                 message.data());
  };
}

}  // namespace

int main() {
  calls::CallState state;
  state.media = platform::media::make_livekit_client(log_sink());
  testing::FakeApp app;
  calls::CallSessionService session(state, app);
  std::string handle;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    std::cout << answer(state, session, app, line, handle) << std::endl;
  }
  (void)session.disconnect();
  return 0;
}
