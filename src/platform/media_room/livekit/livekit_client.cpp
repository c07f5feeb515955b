/*
 * Implements the media-room client on top of the client library's request and callback interface.
 * Both public calls load the library first. A connect then sends one request, waits for the
 * callback that answers it, wraps the joined room together with an event stream, installs the
 * remaining encryption keys and lets events flow last. Key bytes copied into a request are
 * overwritten after it is sent, on success and failure alike.
 */
#include "platform/media_room/livekit/livekit_client.h"

#include <mutex>

#include "common/log.h"
#include "common/secure_bytes.h"
#include "platform/media_room/livekit/livekit_objects.h"
#include "platform/media_room/livekit/proto_conversion.h"

namespace tessarin::platform::media {
namespace {

using ffi::FfiLibrary;
namespace proto = livekit::proto;

// The connect request may carry key bytes; overwrite them once the request is sent.
void wipe_keys(proto::FfiRequest& request) {
  // Mutable accessors create a missing sub-message, so the presence checks come first and a
  // request without encryption stays unchanged.
  if (!request.has_connect() || !request.connect().options().has_encryption()) return;
  std::string* key = request.mutable_connect()
                         ->mutable_options()
                         ->mutable_encryption()
                         ->mutable_key_provider_options()
                         ->mutable_shared_key();
  // The capacity covers the whole allocated buffer, including bytes beyond the current length.
  secure_zero(key->data(), key->capacity());
  key->clear();
}

class LiveKitClient final : public MediaRoomClient {
 public:
  explicit LiveKitClient(ffi::LogSink log_sink) : log_sink_(std::move(log_sink)) {}

  Result<ConnectedRoom> connect(std::string_view url, std::string_view token,
                                const RoomOptions& options) override {
    TESSARIN_TRY_ASSIGN(FfiLibrary * library, load());
    // The id is chosen before sending so that a failed request can still withdraw its callback by
    // that id.
    std::uint64_t async_id = library->next_async_id();
    proto::FfiRequest request;
    proto::ConnectRequest* connect = request.mutable_connect();
    connect->set_url(std::string(url));
    connect->set_token(std::string(token));
    ffi::fill_room_options(options, *connect->mutable_options());
    connect->set_request_async_id(async_id);
    auto response = library->request(request);
    // Wiping comes before the error check so the early return below cannot skip it.
    wipe_keys(request);
    if (!response.ok()) {
      library->forget_callback(async_id);
      return fail(response.error());
    }
    TESSARIN_TRY_ASSIGN(proto::FfiEvent event,
                        library->wait_callback(response->connect().async_id()));
    const proto::ConnectCallback& answer = event.connect();
    if (answer.has_error()) return fail(answer.error());
    if (!answer.has_result()) return fail("the client answered no room");

    // The room writes to this stream and the caller reads from it, hence the shared ownership.
    auto events = std::make_shared<RoomEventStream>();
    auto room = std::make_shared<ffi::LiveKitRoom>(*library, answer.result(), events);
    if (options.encryption) {
      for (const auto& [index, key] : options.encryption->key_provider.shared_keys()) {
        // With keys at indexes 0, 1 and 2, this loop sends two requests, for 1 and 2.
        if (index == 0) continue;  // sent with the options
        proto::FfiRequest set_key;
        set_key.mutable_e2ee()->set_room_handle(answer.result().room().handle().id());
        set_key.mutable_e2ee()->mutable_set_shared_key()->set_shared_key(key.data(), key.size());
        set_key.mutable_e2ee()->mutable_set_shared_key()->set_key_index(index);
        auto set = library->request(set_key);
        // As above, the copy is overwritten before the result is examined.
        std::string* bytes = set_key.mutable_e2ee()->mutable_set_shared_key()->mutable_shared_key();
        secure_zero(bytes->data(), bytes->capacity());
        if (!set.ok()) return fail(set.error());
      }
    }
    // Events start after the keys are set. If this fails, the room's last owner goes away here and
    // its destructor drops the handles.
    TESSARIN_TRY_VOID(room->start_events());
    return ConnectedRoom{room, events};
  }

  Result<std::shared_ptr<PlatformAudio>> platform_audio() override {
    TESSARIN_TRY_ASSIGN(FfiLibrary * library, load());
    proto::FfiRequest request;
    // The call has no fields to fill; touching the sub-message is what selects the request kind.
    request.mutable_new_platform_audio();
    TESSARIN_TRY_ASSIGN(auto response, library->request(request));
    const proto::NewPlatformAudioResponse& answer = response.new_platform_audio();
    if (answer.has_error()) return fail(answer.error());
    if (!answer.has_platform_audio()) return fail("the client answered no platform audio");
    return std::shared_ptr<PlatformAudio>(std::make_shared<ffi::LiveKitPlatformAudio>(
        *library, answer.platform_audio().handle().id()));
  }

 private:
  Result<FfiLibrary*> load() {
    TESSARIN_TRY_ASSIGN(FfiLibrary * library, FfiLibrary::instance());
    // Reached only once loading has succeeded, so a failed load does not use up the flag and a
    // later call can still install the sink.
    std::call_once(sink_installed_, [&] {
      if (log_sink_) library->set_log_sink(log_sink_);
    });
    return library;
  }

  ffi::LogSink log_sink_;
  std::once_flag sink_installed_;
};

}  // namespace

ffi::LogSink livekit_warning_log() {
  return [](std::string_view level, std::string_view message) {
    // Levels are compared exactly, in lower case; a level such as "info" is dropped.
    if (level == "error" || level == "warn" || level == "panic") {
      log_line("livekit", std::string(level) + " " + std::string(message));
    }
  };
}

std::shared_ptr<MediaRoomClient> make_livekit_client(ffi::LogSink log_sink) {
  return std::make_shared<LiveKitClient>(std::move(log_sink));
}

}  // namespace tessarin::platform::media
