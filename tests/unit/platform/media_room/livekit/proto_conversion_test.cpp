/*
 * Checks how the program's room and publish options are copied into protobuf messages, and how
 * disconnect reasons are turned into names. Each conversion fills a fresh message, so a field
 * found set was set by the conversion. The has_ checks matter because a protobuf getter returns a
 * default for an unset field, which would hide the difference between left out and sent.
 */
#include "platform/media_room/livekit/proto_conversion.h"

#include <gtest/gtest.h>

namespace tessarin::platform::media::ffi {
namespace {

SecureBytes bytes_of(std::string_view text) {
  return SecureBytes(text.begin(), text.end());
}

TEST(RoomOptionsOnTheWire, DefaultsCarryNoEncryption) {
  proto::RoomOptions out;
  fill_room_options(RoomOptions{}, out);
  EXPECT_TRUE(out.auto_subscribe());
  EXPECT_FALSE(out.adaptive_stream());
  // Neither of the two encryption fields may be present, not even as an empty message.
  EXPECT_FALSE(out.has_encryption());
  EXPECT_FALSE(out.has_e2ee());
  EXPECT_FALSE(out.has_dynacast());  // left to the client's default
}

TEST(RoomOptionsOnTheWire, SharedKeyEncryptionCarriesEverySetting) {
  KeyProviderOptions provider_options;
  provider_options.ratchet_salt = bytes_of("LKFrameEncryptionKey");
  provider_options.ratchet_window_size = 16;
  // The negative value has to arrive as -1, neither dropped nor clamped to zero.
  provider_options.failure_tolerance = -1;
  provider_options.key_ring_size = 16;
  provider_options.key_derivation = KeyDerivation::kPbkdf2;
  SharedKeyProvider provider(provider_options);
  // The key is set before the options are filled, since the message carries the key itself. Its
  // text goes over unchanged and is not decoded on the way.
  provider.set_shared_key(0, bytes_of("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="));
  RoomOptions options;
  options.encryption = FrameEncryption{EncryptionType::kGcm, provider};

  proto::RoomOptions out;
  fill_room_options(options, out);
  ASSERT_TRUE(out.has_encryption());
  EXPECT_EQ(out.encryption().encryption_type(), proto::GCM);
  const proto::KeyProviderOptions& key = out.encryption().key_provider_options();
  EXPECT_EQ(key.ratchet_salt(), "LKFrameEncryptionKey");
  EXPECT_EQ(key.ratchet_window_size(), 16);
  EXPECT_EQ(key.failure_tolerance(), -1);
  EXPECT_EQ(key.key_ring_size(), 16);
  // Presence is checked apart from the value, so a getter's default cannot pass for a setting that
  // was sent.
  EXPECT_TRUE(key.has_key_derivation_function());
  EXPECT_EQ(key.key_derivation_function(), proto::PBKDF2);
  EXPECT_EQ(key.shared_key(), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
}

TEST(PublishOptionsOnTheWire, MicrophoneWithTheClientsDefaults) {
  PublishOptions options;
  // Only the source is chosen here; the remaining expectations describe the defaults of
  // PublishOptions, with both encodings left unset.
  options.source = TrackSource::kMicrophone;
  proto::TrackPublishOptions out;
  fill_publish_options(options, out);
  EXPECT_EQ(out.source(), proto::SOURCE_MICROPHONE);
  EXPECT_TRUE(out.dtx());
  EXPECT_TRUE(out.red());
  EXPECT_TRUE(out.simulcast());
  EXPECT_EQ(out.stream(), "");
  EXPECT_FALSE(out.has_audio_encoding());
  EXPECT_FALSE(out.has_video_encoding());
}

TEST(DisconnectReasonName, SpellsTheProtocolsNames) {
  struct Case {
    proto::DisconnectReason reason;
    const char* name;
  };
  // The names drop the underscores and capitalise each word, also for abbreviations:
  // SIP_TRUNK_FAILURE becomes SipTrunkFailure, not SIPTrunkFailure.
  for (const Case& c :
       {Case{proto::UNKNOWN_REASON, "UnknownReason"},
        Case{proto::CLIENT_INITIATED, "ClientInitiated"},
        Case{proto::SERVER_SHUTDOWN, "ServerShutdown"}, Case{proto::ROOM_DELETED, "RoomDeleted"},
        Case{proto::SIP_TRUNK_FAILURE, "SipTrunkFailure"},
        Case{proto::AGENT_ERROR, "AgentError"}}) {
    EXPECT_EQ(disconnect_reason_name(c.reason), c.name);
  }
}

}  // namespace
}  // namespace tessarin::platform::media::ffi
