/*
 * Translates between the library's protocol messages and the media room's own types, in both
 * directions. Enum values without a counterpart fall back to an unknown or disconnected value
 * instead of failing. The fill functions write into a message the caller owns and leave optional
 * parts unset when the option is absent, which code reading the request can then test for.
 */
#include "platform/media_room/livekit/proto_conversion.h"

#include <cctype>

namespace tessarin::platform::media::ffi {

TrackKind from_proto(proto::TrackKind kind) {
  switch (kind) {
    case proto::KIND_AUDIO:
      return TrackKind::kAudio;
    case proto::KIND_VIDEO:
      return TrackKind::kVideo;
    default:
      return TrackKind::kUnknown;
  }
}

TrackSource from_proto(proto::TrackSource source) {
  switch (source) {
    case proto::SOURCE_CAMERA:
      return TrackSource::kCamera;
    case proto::SOURCE_MICROPHONE:
      return TrackSource::kMicrophone;
    case proto::SOURCE_SCREENSHARE:
      return TrackSource::kScreenShare;
    case proto::SOURCE_SCREENSHARE_AUDIO:
      return TrackSource::kScreenShareAudio;
    default:
      return TrackSource::kUnknown;
  }
}

ConnectionState from_proto(proto::ConnectionState state) {
  switch (state) {
    case proto::CONN_CONNECTED:
      return ConnectionState::kConnected;
    case proto::CONN_RECONNECTING:
      return ConnectionState::kReconnecting;
    // Any state other than connected or reconnecting counts as disconnected.
    default:
      return ConnectionState::kDisconnected;
  }
}

proto::TrackSource to_proto(TrackSource source) {
  switch (source) {
    case TrackSource::kCamera:
      return proto::SOURCE_CAMERA;
    case TrackSource::kMicrophone:
      return proto::SOURCE_MICROPHONE;
    case TrackSource::kScreenShare:
      return proto::SOURCE_SCREENSHARE;
    case TrackSource::kScreenShareAudio:
      return proto::SOURCE_SCREENSHARE_AUDIO;
    // Listed without a default so that a compiler with switch warnings can point out a new
    // enumerator. A value outside the list also ends at the return below.
    case TrackSource::kUnknown:
      break;
  }
  return proto::SOURCE_UNKNOWN;
}

std::string disconnect_reason_name(proto::DisconnectReason reason) {
  // The schema's names are upper snake case ("ROOM_DELETED"); the protocol's enum spells the
  // same words in camel case ("RoomDeleted").
  const std::string& upper = proto::DisconnectReason_Name(reason);
  // Protobuf gives an empty name for a number the schema does not define, as a newer peer might
  // send.
  if (upper.empty()) return "UnknownReason";
  std::string camel;
  bool start_of_word = true;
  for (char c : upper) {
    if (c == '_') {
      start_of_word = true;
      continue;
    }
    camel.push_back(start_of_word ? c
                                  : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    start_of_word = false;
  }
  return camel;
}

// Copies descriptive data only. The library handle that comes with a publication is not part of
// the result; RoomState stores it beside this value.
TrackPublication from_proto(const proto::TrackPublicationInfo& info) {
  TrackPublication publication;
  publication.sid = info.sid();
  publication.name = info.name();
  publication.kind = from_proto(info.kind());
  publication.source = from_proto(info.source());
  publication.muted = info.muted();
  return publication;
}

void fill_room_options(const RoomOptions& options, proto::RoomOptions& out) {
  out.set_auto_subscribe(options.auto_subscribe);
  out.set_adaptive_stream(options.adaptive_stream);
  // Leaves the encryption message absent, which wipe_keys takes as nothing to wipe.
  if (!options.encryption) return;
  const FrameEncryption& encryption = *options.encryption;
  proto::E2eeOptions* e2ee = out.mutable_encryption();
  switch (encryption.type) {
    case EncryptionType::kGcm:
      e2ee->set_encryption_type(proto::GCM);
      break;
    case EncryptionType::kCustom:
      e2ee->set_encryption_type(proto::CUSTOM);
      break;
    case EncryptionType::kNone:
      e2ee->set_encryption_type(proto::NONE);
      break;
  }
  const KeyProviderOptions& provider = encryption.key_provider.options();
  proto::KeyProviderOptions* key_options = e2ee->mutable_key_provider_options();
  // Passed with an explicit length, so zero bytes within the salt are kept.
  key_options->set_ratchet_salt(provider.ratchet_salt.data(), provider.ratchet_salt.size());
  key_options->set_ratchet_window_size(provider.ratchet_window_size);
  key_options->set_failure_tolerance(provider.failure_tolerance);
  key_options->set_key_ring_size(provider.key_ring_size);
  // A derivation other than HKDF is sent as PBKDF2.
  key_options->set_key_derivation_function(
      provider.key_derivation == KeyDerivation::kHkdf ? proto::HKDF : proto::PBKDF2);
  // The provider's key at index 0 travels with the options; the client installs it as the
  // shared key. Other indexes are set once the room exists.
  auto first = encryption.key_provider.shared_keys().find(0);
  // Without a key at index 0 the field stays unset. When present, the bytes are copied into the
  // message, and LiveKitClient::connect wipes that copy.
  if (first != encryption.key_provider.shared_keys().end()) {
    key_options->set_shared_key(first->second.data(), first->second.size());
  }
}

void fill_publish_options(const PublishOptions& options, proto::TrackPublishOptions& out) {
  // Touching the encoding message would make it present, so it is left alone when no bitrate was
  // chosen.
  if (options.audio_max_bitrate)
    out.mutable_audio_encoding()->set_max_bitrate(*options.audio_max_bitrate);
  out.set_dtx(options.dtx);
  out.set_red(options.red);
  out.set_simulcast(options.simulcast);
  out.set_source(to_proto(options.source));
  out.set_stream(options.stream);
}

}  // namespace tessarin::platform::media::ffi
