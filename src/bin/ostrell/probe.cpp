/*
 * Joins a room, counts the audio devices, publishes the microphone and then blocks until the
 * hang-up wait returns. Room events are printed meanwhile by a task posted to the runtime, so
 * another thread must be driving that runtime. A failing step returns its error at once and skips
 * the steps after it, the closing of the room included.
 */
#include "probe.h"

#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "console.h"
#include "event_lines.h"

namespace ostrell {

namespace media = tessarin::platform::media;
using tessarin::fail;
using tessarin::Status;

namespace {

// Prints the room's events until its disconnection or the end of the stream.
void run_event_task(const std::shared_ptr<media::RoomEventStream>& events) {
  // An empty result means the stream has ended. The disconnection's own line is printed before the
  // loop stops on it.
  while (std::optional<media::RoomEvent> event = events->next()) {
    if (std::optional<std::string> line = room_event_line(*event)) print_line(*line);
    if (event->kind == media::RoomEventKind::kDisconnected) return;
  }
}

}  // namespace

HangUpWait ctrl_c_wait(asio::io_context& runtime) {
  // The handler is installed at the first wait and then stays for the program's life, so a
  // second Ctrl+C during the hang-up does not cut it short.
  auto interrupt = std::make_shared<std::unique_ptr<asio::signal_set>>();
  // A `std::function` must be copyable and a `unique_ptr` is not, hence the shared holder. Copies
  // of this wait share one signal set, which lives as long as any of them.
  return [&runtime, interrupt]() -> Status {
    *interrupt = std::make_unique<asio::signal_set>(runtime);
    asio::error_code error;
    (*interrupt)->add(SIGINT, error);
    // With the error code overload a refused handler comes back as a failed status instead of an
    // exception.
    if (error) return fail("Ctrl+C handler: " + error.message());
    // Shared with the handler, so that the promise outlives `set_value` even when the waiting
    // thread wakes and returns first.
    auto pressed = std::make_shared<std::promise<void>>();
    (*interrupt)->async_wait([pressed](const asio::error_code&, int) { pressed->set_value(); });
    // Blocks the calling thread. The handler runs on a thread of `runtime`, so calling this from
    // the only such thread would never return.
    pressed->get_future().wait();
    return {};
  };
}

Status run_probe(media::MediaRoomClient& client, asio::io_context& runtime,
                 const HangUpWait& wait_for_hang_up, const std::string& livekit_url,
                 const std::string& token) {
  print_line("[spike] connecting to " + livekit_url + " \u2026");
  auto connected = client.connect(livekit_url, token, media::RoomOptions{});
  if (!connected.ok()) return fail("connect failed: " + connected.error());
  std::shared_ptr<media::MediaRoom> room = connected->room;
  print_line("[spike] connected as " + room->local_participant().identity +
             " room=" + room->name() +
             " state=" + std::string(media::connection_state_name(room->connection_state())));

  auto audio = client.platform_audio();
  if (!audio.ok()) return fail("platform audio: " + audio.error());
  auto recording = (*audio)->recording_devices();
  if (!recording.ok()) return fail("platform audio: " + recording.error());
  auto playout = (*audio)->playout_devices();
  if (!playout.ok()) return fail("platform audio: " + playout.error());
  print_line("[spike] audio devices: " + std::to_string(recording->size()) + " recording, " +
             std::to_string(playout->size()) + " playout");
  for (const media::AudioDevice& device : *recording) {
    print_line("  rec[" + std::to_string(device.index) + "] " + device.name);
  }

  // Creating the track and publishing it report under the same "publish mic" prefix; the text
  // after it tells them apart.
  auto track = (*audio)->create_recording_track("mic");
  if (!track.ok()) return fail("publish mic: " + track.error());
  media::PublishOptions publish;
  publish.source = media::TrackSource::kMicrophone;
  auto published = room->publish_track(*track, publish);
  if (!published.ok()) return fail("publish mic: " + published.error());
  print_line("[spike] microphone published \u2014 speak into the mic. Ctrl+C to hang up.");

  // The event task's handle is kept but never awaited.
  std::shared_ptr<media::RoomEventStream> events = connected->events;
  // The task holds its own reference to the stream, which therefore stays alive after this
  // function returns. Nothing is printed for room events before this point.
  asio::post(runtime, [events] { run_event_task(events); });

  TESSARIN_TRY_VOID(wait_for_hang_up());

  print_line("[spike] hanging up\u2026");
  (void)room->close();
  // Nobody awaits the event task, so this pause is its time to print the disconnection before the
  // caller stops the runtime.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Resets the pointer held in the result, giving up this function's hold on the audio after the
  // room was closed.
  audio->reset();
  print_line("[spike] done.");
  return {};
}

}  // namespace ostrell
