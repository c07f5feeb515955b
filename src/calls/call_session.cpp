/*
 * Turns a room key, a live room or a stored session into the pieces the session service works
 * with, and ends a session in a fixed order. Snapshots combine what the session remembers (handle,
 * call id, muted, encryption) with what the room reports at that moment. Ending empties the slot
 * first, then stops the pump, closes the room and clears the call's key, taking the keys' lock
 * inside the session lock that the caller already holds.
 */
#include "calls/call_session.h"

#include <openssl/rand.h>

#include <array>

#include "common/log.h"
#include "common/uuid.h"

namespace tessarin::calls {
namespace media = platform::media;

namespace {

// The salt feeds the key derivation, so a participant using another one would derive different
// frame keys from the same room key.
constexpr std::string_view kRatchetSalt = "LKFrameEncryptionKey";
constexpr int kRatchetWindowSize = 16;
constexpr int kFailureTolerance = -1;
constexpr int kKeyRingSize = 16;

NativeCallParticipantState participant_entry(const media::Participant& participant, bool is_local,
                                             bool is_muted) {
  return NativeCallParticipantState{participant.identity, participant.name, is_local,
                                    participant.speaking, is_muted};
}

// One muted microphone publication is enough. A participant who has published no microphone comes
// out as not muted.
bool microphone_muted(const media::Participant& participant) {
  for (const auto& publication : participant.publications) {
    if (publication.source == media::TrackSource::kMicrophone && publication.muted) return true;
  }
  return false;
}

}  // namespace

std::string new_session_handle() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // The generator does not fail once seeded; should it, a handle must still be unique enough
    // to tell sessions apart, and it protects nothing.
    log_line("calls", "random generator failed while naming a session");
  }
  return "sess_" + uuid_v4_text(bytes);
}

media::FrameEncryption frame_encryption_for(const SecureString& room_key_b64) {
  media::KeyProviderOptions options;
  options.ratchet_salt.assign(kRatchetSalt.begin(), kRatchetSalt.end());
  options.ratchet_window_size = kRatchetWindowSize;
  options.failure_tolerance = kFailureTolerance;
  options.key_ring_size = kKeyRingSize;
  options.key_derivation = media::KeyDerivation::kPbkdf2;
  media::SharedKeyProvider provider(std::move(options));
  const std::string& text = room_key_b64.str();
  // The base64 text goes in undecoded: a 32-byte room key arrives here as 44 ASCII bytes. Passing
  // the decoded bytes instead would change the input of PBKDF2, and frames could not be exchanged
  // with a backend that uses the text.
  provider.set_shared_key(0, SecureBytes(text.begin(), text.end()));
  return media::FrameEncryption{media::EncryptionType::kGcm, std::move(provider)};
}

std::vector<NativeCallParticipantState> collect_call_participants(const media::MediaRoom& room,
                                                                  bool muted) {
  std::vector<NativeCallParticipantState> participants;
  // The local mute state comes from the session's own flag, while the state of a remote
  // participant is worked out from its publications.
  participants.push_back(participant_entry(room.local_participant(), true, muted));
  for (const auto& remote : room.remote_participants()) {
    participants.push_back(participant_entry(remote, false, microphone_muted(remote)));
  }
  return participants;
}

// Requires a session whose room is set, since the pointer is followed unchecked. For the session
// in the slot the caller holds the session lock; start also calls this on a session it has not
// stored yet.
NativeCallSessionState build_call_snapshot(const ActiveCallSession& session) {
  NativeCallSessionState snapshot;
  snapshot.handle = session.handle;
  snapshot.call_id = session.call_id;
  snapshot.muted = session.muted;
  snapshot.e2ee_enabled = session.e2ee_enabled;
  snapshot.connection_state =
      std::string(media::connection_state_name(session.room->connection_state()));
  snapshot.participants = collect_call_participants(*session.room, session.muted);
  return snapshot;
}

void end_call_session(CallState& state) {
  // An empty slot is no error, which lets start and disconnect call this unconditionally.
  if (!state.session) return;
  ActiveCallSession session = std::move(*state.session);
  // Moving out of an optional leaves it engaged, so without the reset the slot would still seem to
  // hold a session.
  state.session.reset();
  // The pump goes first, so nothing the close causes reaches the page.
  if (session.pump) session.pump->abort();
  if (session.room) (void)session.room->close();
  {
    // Taken only after the close has returned, because this lock must not be held across a wait.
    // The key goes with the session, so a later encrypted session for the same call needs one
    // installed again.
    NamedLock keys(state.keys_mutex, "call keys");
    state.keys.clear_room_keys(session.call_id);
  }
}

}  // namespace tessarin::calls
