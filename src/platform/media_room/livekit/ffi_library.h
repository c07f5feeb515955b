// The LiveKit client library's C interface, loaded once per process. Requests are FfiRequest
// messages answered at once by an FfiResponse; asynchronous results and room events arrive later
// as FfiEvent messages on the library's own threads, through one callback without a context
// pointer. That is why this object exists once per process and is never destroyed: the library
// may call back until the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.h"
#include "livekit_ffi.pb.h"
#include "platform/media_room/livekit/callback_queue.h"

namespace tessarin::platform::media::ffi {

namespace proto = livekit::proto;

// Receives the log lines and panics of the library ("error", "warn", "info", "debug", "trace",
// "panic").
using LogSink = std::function<void(std::string_view level, std::string_view message)>;

class RoomEventSink {
 public:
  virtual ~RoomEventSink() = default;
  // Called on a library thread; must not block for long.
  virtual void on_room_event(const proto::RoomEvent& event) = 0;
};

// Receives the decoded 16-bit samples (interleaved) of one audio stream, on a library thread.
using AudioFrameSink =
    std::function<void(const std::int16_t* samples, std::size_t count, std::uint32_t channels)>;

class FfiLibrary {
 public:
  // Loads and initialises the library on first use. Fails with the loader's message when the
  // shared object cannot be loaded.
  static Result<FfiLibrary*> instance();

  // Replaces the receiver of the library's logs; by default they are dropped.
  void set_log_sink(LogSink sink);

  // Sends one request. The serialised request is wiped afterwards (it may hold key bytes).
  Result<proto::FfiResponse> request(const proto::FfiRequest& request);
  // An id for the request_async_id field of an asynchronous request; its callback is kept until
  // wait_callback takes it (or forget_callback gives up on it, when the request failed).
  std::uint64_t next_async_id();
  // Waits for the callback event that carries `async_id` (it may have arrived already); fails
  // when the client has not answered within a minute.
  Result<proto::FfiEvent> wait_callback(std::uint64_t async_id);
  void forget_callback(std::uint64_t async_id);
  // Releases a handle the library gave out.
  void drop_handle(std::uint64_t handle);

  // Room events of `room_handle` go to `sink` until it is removed. After remove_room_sink
  // returns, the sink is no longer called.
  void add_room_sink(std::uint64_t room_handle, RoomEventSink* sink);
  void remove_room_sink(std::uint64_t room_handle);

  // Frames of the audio stream `stream_handle` go to `sink` until it is removed; frames without
  // a sink are released unread. After remove_audio_sink returns, the sink is no longer called.
  void add_audio_sink(std::uint64_t stream_handle, AudioFrameSink sink);
  void remove_audio_sink(std::uint64_t stream_handle);

 private:
  struct Api;
  explicit FfiLibrary(const Api* api);
  static void on_event(const std::uint8_t* data, std::size_t size);
  void dispatch(const std::uint8_t* data, std::size_t size);
  void deliver_audio_frame(const proto::AudioStreamEvent& event);
  void deliver_callback(std::uint64_t async_id, proto::FfiEvent event);
  void release_late_answer(const proto::FfiEvent& event);
  void log(std::string_view level, std::string_view message);

  const Api* api_;
  CallbackQueue callbacks_;
  std::mutex sinks_mutex_;
  std::map<std::uint64_t, RoomEventSink*> sinks_;
  std::mutex audio_sinks_mutex_;
  std::map<std::uint64_t, AudioFrameSink> audio_sinks_;
  std::mutex log_mutex_;
  LogSink log_sink_;
};

}  // namespace tessarin::platform::media::ffi
