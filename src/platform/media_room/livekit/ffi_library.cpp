/*
 * Loads the client library, sends it requests and sorts the events it calls back with. A
 * synchronous response is decoded inside request; an asynchronous one needs next_async_id first,
 * then request, then wait_callback, or forget_callback if the request failed. Events enter at
 * on_event and dispatch passes them on: room events and audio frames to the sink registered for
 * their handle, log records to the log sink, and answers to the callback queue. Room sinks, audio
 * sinks and the log sink each have their own mutex, held while the sink runs.
 */
#include "platform/media_room/livekit/ffi_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "common/secure_bytes.h"
#include "platform/media_room/livekit/library_path.h"
#include "platform/media_room/livekit/napi_stub/napi_stub.h"

namespace tessarin::platform::media::ffi {
namespace {

using CallbackFn = void (*)(const std::uint8_t* data, std::size_t size);
using InitializeFn = void (*)(CallbackFn callback, bool capture_logs, const char* sdk,
                              const char* sdk_version);
using RequestFn = std::uint64_t (*)(const std::uint8_t* data, std::size_t size,
                                    const std::uint8_t** response, std::size_t* response_size);
using DropHandleFn = bool (*)(std::uint64_t handle);

// Callbacks that nobody waits for (an answer that came after its waiter gave up, or one the
// program never asked for) are kept only this many.
constexpr std::size_t kMaxUnawaitedCallbacks = 256;
// Connecting under heavy load takes seconds; an answer this late is taken as lost.
constexpr std::chrono::milliseconds kCallbackTimeout{60'000};

FfiLibrary* g_library = nullptr;  // set once, before the library may call back

std::string_view level_name(proto::LogLevel level) {
  switch (level) {
    case proto::LOG_ERROR:
      return "error";
    case proto::LOG_WARN:
      return "warn";
    case proto::LOG_INFO:
      return "info";
    case proto::LOG_DEBUG:
      return "debug";
    case proto::LOG_TRACE:
      return "trace";
  }
  // A level outside the cases above is logged as info rather than lost.
  return "info";
}

// Returns 0 for an event that is not one of these answers; the queue numbers its ids from 1, so 0
// never stands for a request. A new kind of asynchronous request needs its case here, or dispatch
// drops its answer and the waiter runs into the timeout.
std::uint64_t callback_async_id(const proto::FfiEvent& event) {
  switch (event.message_case()) {
    case proto::FfiEvent::kConnect:
      return event.connect().async_id();
    case proto::FfiEvent::kDisconnect:
      return event.disconnect().async_id();
    case proto::FfiEvent::kDispose:
      return event.dispose().async_id();
    case proto::FfiEvent::kPublishTrack:
      return event.publish_track().async_id();
    default:
      return 0;
  }
}

}  // namespace

// The entry points looked up in the loaded library. instance checks that none is null before an
// FfiLibrary is made, so the methods call them without a test.
struct FfiLibrary::Api {
  InitializeFn initialize = nullptr;
  RequestFn request = nullptr;
  DropHandleFn drop_handle = nullptr;
};

FfiLibrary::FfiLibrary(const Api* api) : api_(api), callbacks_(kMaxUnawaitedCallbacks) {}

Result<FfiLibrary*> FfiLibrary::instance() {
  // A static local is initialised once even when several threads arrive together. The outcome is
  // kept whether good or bad, so after a failed load later calls return the same error and do not
  // try again.
  static const Result<FfiLibrary*> loaded = []() -> Result<FfiLibrary*> {
    // The library references Node-API symbols it never calls on this path; the stub library
    // that defines them must be part of the process before the library is loaded.
    (void)tessarin_napi_stub_linked();
    std::string errors;
    void* handle = nullptr;
    for (const auto& candidate : library_candidates(running_program_folder())) {
      auto file = trusted_library_file(candidate, ::geteuid());
      if (!file.ok()) {
        // A candidate that is merely absent does not overwrite the reason an earlier one was
        // refused, so the final message tells the more useful of the two.
        if (file.error() != "not found") errors = candidate.string() + ": " + file.error();
        continue;
      }
      // RTLD_NOW resolves the library's symbols here, so a missing one fails the load instead of a
      // later call. RTLD_LOCAL keeps its symbols from being used to resolve those of libraries
      // loaded afterwards.
      handle = ::dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) break;
      const char* error = ::dlerror();
      errors = error != nullptr ? error : "dlopen failed";
    }
    if (handle == nullptr) {
      return fail("cannot load the LiveKit client library: " +
                  (errors.empty() ? std::string("not found") : errors));
    }
    // Once the entry points are found this lives as long as the FfiLibrary that points to it,
    // which is until the process ends.
    auto* api = new Api();
    api->initialize = reinterpret_cast<InitializeFn>(::dlsym(handle, "livekit_ffi_initialize"));
    api->request = reinterpret_cast<RequestFn>(::dlsym(handle, "livekit_ffi_request"));
    api->drop_handle = reinterpret_cast<DropHandleFn>(::dlsym(handle, "livekit_ffi_drop_handle"));
    if (api->initialize == nullptr || api->request == nullptr || api->drop_handle == nullptr) {
      delete api;
      return fail("cannot load the LiveKit client library: missing entry points");
    }
    // Never destroyed: the library calls back until the process ends.
    g_library = new FfiLibrary(api);
    // A C++ program speaking through the C interface: the library knows that SDK name.
    api->initialize(&FfiLibrary::on_event, true, "cpp", "0.1.0");
    return g_library;
  }();
  return loaded;
}

void FfiLibrary::set_log_sink(LogSink sink) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  log_sink_ = std::move(sink);
}

Result<proto::FfiResponse> FfiLibrary::request(const proto::FfiRequest& request) {
  SecureBytes encoded(request.ByteSizeLong());
  if (!request.SerializeToArray(encoded.data(), static_cast<int>(encoded.size()))) {
    return fail("cannot encode the request");
  }
  const std::uint8_t* response_data = nullptr;
  std::size_t response_size = 0;
  std::uint64_t handle =
      api_->request(encoded.data(), encoded.size(), &response_data, &response_size);
  // Without a handle there is no response to read and nothing to release.
  if (handle == 0) return fail("the client refused the request");
  proto::FfiResponse response;
  bool parsed = response.ParseFromArray(response_data, static_cast<int>(response_size));
  // Parsing has copied what it needs out of the library's buffer, so the handle can go. It goes
  // before the result is checked, so that an undecodable response is released too.
  api_->drop_handle(handle);
  if (!parsed) return fail("cannot decode the client's response");
  return response;
}

std::uint64_t FfiLibrary::next_async_id() {
  return callbacks_.expect();
}

Result<proto::FfiEvent> FfiLibrary::wait_callback(std::uint64_t async_id) {
  return callbacks_.wait(async_id, kCallbackTimeout);
}

void FfiLibrary::forget_callback(std::uint64_t async_id) {
  callbacks_.forget(async_id);
}

void FfiLibrary::drop_handle(std::uint64_t handle) {
  // An unset handle field reads as 0 in a protobuf message, so callers may pass on the handle of
  // an absent part without checking it.
  if (handle != 0) api_->drop_handle(handle);
}

void FfiLibrary::add_room_sink(std::uint64_t room_handle, RoomEventSink* sink) {
  std::lock_guard<std::mutex> lock(sinks_mutex_);
  sinks_[room_handle] = sink;
}

// dispatch holds this mutex while it calls a sink, so the erase waits for a running call to
// finish; that is what lets the owner destroy the sink afterwards. A sink must not call this from
// on_room_event, since the mutex is not recursive and the thread would wait for itself.
void FfiLibrary::remove_room_sink(std::uint64_t room_handle) {
  std::lock_guard<std::mutex> lock(sinks_mutex_);
  sinks_.erase(room_handle);
}

void FfiLibrary::add_audio_sink(std::uint64_t stream_handle, AudioFrameSink sink) {
  std::lock_guard<std::mutex> lock(audio_sinks_mutex_);
  audio_sinks_[stream_handle] = std::move(sink);
}

// Waits for a frame being delivered, as remove_room_sink does for events, and likewise must not be
// called from within an audio sink.
void FfiLibrary::remove_audio_sink(std::uint64_t stream_handle) {
  std::lock_guard<std::mutex> lock(audio_sinks_mutex_);
  audio_sinks_.erase(stream_handle);
}

// Passes one frame to its stream's sink and then releases it. The samples are not copied, so a
// sink that wants them after it returns must copy them itself.
void FfiLibrary::deliver_audio_frame(const proto::AudioStreamEvent& event) {
  if (!event.has_frame_received()) return;
  const proto::OwnedAudioFrameBuffer& frame = event.frame_received().frame();
  const proto::AudioFrameBufferInfo& info = frame.info();
  {
    std::lock_guard<std::mutex> lock(audio_sinks_mutex_);
    auto found = audio_sinks_.find(event.stream_handle());
    if (found != audio_sinks_.end() && info.data_ptr() != 0) {
      // The count covers all channels: 480 samples per channel in 2 channels make 960. A channel
      // count of 0 is taken as 1, so the sink never receives 0 channels.
      std::uint32_t channels = std::max<std::uint32_t>(1, info.num_channels());
      // The buffer lives in this process until its handle is dropped below.
      found->second(reinterpret_cast<const std::int16_t*>(info.data_ptr()),
                    static_cast<std::size_t>(info.samples_per_channel()) * channels, channels);
    }
  }
  // Runs with or without a sink, since a frame nobody reads still holds its buffer. The mutex is
  // already free here, so the release does not hold up other streams.
  drop_handle(frame.handle().id());
}

void FfiLibrary::on_event(const std::uint8_t* data, std::size_t size) {
  if (g_library != nullptr) g_library->dispatch(data, size);
}

// Runs on the library's thread, with data read only during the call: the event is decoded into its
// own message first. Room events, audio, logs and panics are finished inside the switch; what
// falls out of it is either an answer to a request or is dropped.
void FfiLibrary::dispatch(const std::uint8_t* data, std::size_t size) {
  proto::FfiEvent event;
  if (!event.ParseFromArray(data, static_cast<int>(size))) {
    log("error", "cannot decode an event of the client");
    return;
  }
  switch (event.message_case()) {
    case proto::FfiEvent::kRoomEvent: {
      std::lock_guard<std::mutex> lock(sinks_mutex_);
      auto found = sinks_.find(event.room_event().room_handle());
      if (found != sinks_.end()) found->second->on_room_event(event.room_event());
      return;
    }
    case proto::FfiEvent::kAudioStreamEvent:
      deliver_audio_frame(event.audio_stream_event());
      return;
    case proto::FfiEvent::kLogs:
      for (const auto& record : event.logs().records()) {
        log(level_name(record.level()), record.target() + ": " + record.message());
      }
      return;
    case proto::FfiEvent::kPanic:
      log("panic", event.panic().message());
      return;
    default:
      break;
  }
  std::uint64_t async_id = callback_async_id(event);
  if (async_id != 0) deliver_callback(async_id, std::move(event));
}

// The queue hands an event back only when its waiter has timed out; in the usual case it keeps the
// event and there is nothing to release.
void FfiLibrary::deliver_callback(std::uint64_t async_id, proto::FfiEvent event) {
  auto late = callbacks_.deliver(async_id, std::move(event));
  if (late) release_late_answer(*late);
}

// A connect answered after its caller gave up: nobody will use the room, so it is let go (which
// leaves it) with every participant and publication handle the answer gave us.
void FfiLibrary::release_late_answer(const proto::FfiEvent& event) {
  // Only a connect that succeeded carries a result with handles; other late answers end here.
  if (!event.has_connect() || !event.connect().has_result()) return;
  const proto::ConnectCallback::Result& result = event.connect().result();
  log("warn", "the client connected a room after its caller gave up; leaving it");
  for (const auto& remote : result.participants()) {
    for (const auto& publication : remote.publications()) drop_handle(publication.handle().id());
    drop_handle(remote.participant().handle().id());
  }
  drop_handle(result.local_participant().handle().id());
  drop_handle(result.room().handle().id());
}

// The sink runs under the mutex, so once set_log_sink returns the old sink is no longer in use. A
// sink must not call set_log_sink itself, or it would wait for its own lock.
void FfiLibrary::log(std::string_view level, std::string_view message) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  if (log_sink_) log_sink_(level, message);
}

}  // namespace tessarin::platform::media::ffi
