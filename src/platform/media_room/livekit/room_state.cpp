/*
 * Keeps a local picture of the room: its participants, their publications and the library handles
 * that belong to them. It starts from the join answer and is then updated one event at a time by
 * apply, which also translates the event for the caller. Handles that fall out of use are handed
 * back in a list, since this code makes no library calls. It does no locking either; LiveKitRoom
 * calls it under its mutex. In a publication, a track handle of 0 means that no track is attached.
 */
#include "platform/media_room/livekit/room_state.h"

#include <algorithm>

#include "platform/media_room/livekit/proto_conversion.h"

namespace tessarin::platform::media::ffi {

// Takes over the handles from the join answer: the room, the local participant, and the remote
// participants with their publications.
RoomState::RoomState(const proto::ConnectCallback::Result& joined)
    : room_handle_(joined.room().handle().id()),
      name_(joined.room().info().name()),
      local_(entry_from(joined.local_participant())) {
  for (const auto& remote : joined.participants()) {
    ParticipantEntry entry = entry_from(remote.participant());
    for (const auto& publication : remote.publications()) {
      // The track handle starts at 0 and is filled in when a subscribed event arrives.
      entry.publications.push_back({from_proto(publication.info()), publication.handle().id(), 0});
    }
    remotes_.push_back(std::move(entry));
  }
}

// Leaves publications empty; the constructor or later events add them.
RoomState::ParticipantEntry RoomState::entry_from(const proto::OwnedParticipant& participant) {
  ParticipantEntry entry;
  entry.identity = participant.info().identity();
  entry.name = participant.info().name();
  entry.handle = participant.handle().id();
  return entry;
}

// Updates the state from one library event and returns its translation. Handles no longer needed
// are appended to released, and dropping them is left to the caller. An event that names an
// unknown participant or publication is still reported, but changes no entry.
RoomEvent RoomState::apply(const proto::RoomEvent& event, std::vector<std::uint64_t>& released) {
  RoomEvent out;
  switch (event.message_case()) {
    case proto::RoomEvent::kParticipantConnected: {
      ParticipantEntry entry = entry_from(event.participant_connected().info());
      out.kind = RoomEventKind::kParticipantConnected;
      // Copied before the entry may be moved into the list below.
      out.participant_identity = entry.identity;
      // A repeated connect for a known identity updates the entry in place: the old handle is
      // retired, the new handle and name are taken, and the publications stay.
      if (ParticipantEntry* known = find_participant(entry.identity)) {
        released.push_back(known->handle);
        known->handle = entry.handle;
        known->name = entry.name;
      } else {
        remotes_.push_back(std::move(entry));
      }
      break;
    }
    case proto::RoomEvent::kParticipantDisconnected: {
      const auto& left = event.participant_disconnected();
      out.kind = RoomEventKind::kParticipantDisconnected;
      out.participant_identity = left.participant_identity();
      out.disconnect_reason = disconnect_reason_name(left.disconnect_reason());
      auto found = std::find_if(remotes_.begin(), remotes_.end(), [&](const ParticipantEntry& p) {
        return p.identity == left.participant_identity();
      });
      if (found != remotes_.end()) {
        // Handles are gathered before the erase, which destroys the entry: each publication and
        // its track first, then the participant.
        for (const auto& publication : found->publications) {
          released.push_back(publication.handle);
          released.push_back(publication.track_handle);
        }
        released.push_back(found->handle);
        remotes_.erase(found);
      }
      break;
    }
    case proto::RoomEvent::kLocalTrackPublished:
      // The entry itself comes from add_local_publication once the publish callback has arrived.
      out.kind = RoomEventKind::kLocalTrackPublished;
      out.participant_identity = local_.identity;
      break;
    case proto::RoomEvent::kLocalTrackUnpublished: {
      out.kind = RoomEventKind::kLocalTrackUnpublished;
      out.participant_identity = local_.identity;
      const std::string& sid = event.local_track_unpublished().publication_sid();
      auto& publications = local_.publications;
      auto found = std::find_if(publications.begin(), publications.end(),
                                [&](const PublicationEntry& p) { return p.info.sid == sid; });
      if (found != publications.end()) {
        // Just the publication handle is retired. The track handle belongs to the
        // LiveKitAudioTrack and must not be dropped here.
        released.push_back(found->handle);
        publications.erase(found);
      }
      break;
    }
    case proto::RoomEvent::kTrackPublished: {
      const auto& published = event.track_published();
      out.kind = RoomEventKind::kTrackPublished;
      out.participant_identity = published.participant_identity();
      if (ParticipantEntry* participant = find_participant(published.participant_identity())) {
        participant->publications.push_back(
            {from_proto(published.publication().info()), published.publication().handle().id(), 0});
      } else {
        // No entry can hold this handle, so it is given back at once instead of leaking.
        released.push_back(published.publication().handle().id());
      }
      break;
    }
    case proto::RoomEvent::kTrackUnpublished: {
      const auto& unpublished = event.track_unpublished();
      out.kind = RoomEventKind::kTrackUnpublished;
      out.participant_identity = unpublished.participant_identity();
      if (ParticipantEntry* participant = find_participant(unpublished.participant_identity())) {
        auto& publications = participant->publications;
        auto found = std::find_if(
            publications.begin(), publications.end(),
            [&](const PublicationEntry& p) { return p.info.sid == unpublished.publication_sid(); });
        if (found != publications.end()) {
          released.push_back(found->handle);
          // May be 0 if the track was never subscribed; the cleanup at the end of the method
          // removes it.
          released.push_back(found->track_handle);
          publications.erase(found);
        }
      }
      break;
    }
    case proto::RoomEvent::kTrackSubscribed: {
      const auto& subscribed = event.track_subscribed();
      out.kind = RoomEventKind::kTrackSubscribed;
      out.participant_identity = subscribed.participant_identity();
      out.track_kind = from_proto(subscribed.track().info().kind());
      // Stays null if either the participant or the publication is unknown.
      PublicationEntry* publication = nullptr;
      if (ParticipantEntry* participant = find_participant(subscribed.participant_identity())) {
        publication = find_publication(*participant, subscribed.track().info().sid());
      }
      if (publication != nullptr) {
        // Retires the previous track before storing the new one. With a stored 0 and a new handle
        // 42, the 0 is filtered out below; if 57 follows later, 42 is retired.
        released.push_back(publication->track_handle);
        publication->track_handle = subscribed.track().handle().id();
      } else {
        released.push_back(subscribed.track().handle().id());
      }
      break;
    }
    case proto::RoomEvent::kTrackUnsubscribed: {
      const auto& unsubscribed = event.track_unsubscribed();
      out.kind = RoomEventKind::kTrackUnsubscribed;
      out.participant_identity = unsubscribed.participant_identity();
      if (ParticipantEntry* participant = find_participant(unsubscribed.participant_identity())) {
        if (PublicationEntry* publication =
                find_publication(*participant, unsubscribed.track_sid())) {
          released.push_back(publication->track_handle);
          // Zero marks the publication as unsubscribed, so audio lookups skip it and the retired
          // handle is not collected a second time.
          publication->track_handle = 0;
        }
      }
      break;
    }
    case proto::RoomEvent::kTrackMuted:
    // Both events differ only in the flag, so they share one branch that reads whichever message
    // is set.
    case proto::RoomEvent::kTrackUnmuted: {
      bool muted = event.message_case() == proto::RoomEvent::kTrackMuted;
      const std::string& identity = muted ? event.track_muted().participant_identity()
                                          : event.track_unmuted().participant_identity();
      const std::string& sid =
          muted ? event.track_muted().track_sid() : event.track_unmuted().track_sid();
      out.kind = muted ? RoomEventKind::kTrackMuted : RoomEventKind::kTrackUnmuted;
      out.participant_identity = identity;
      // The lookup covers the local participant too, so mute events for local tracks are applied
      // as well.
      if (ParticipantEntry* participant = find_participant(identity)) {
        if (PublicationEntry* publication = find_publication(*participant, sid)) {
          publication->info.muted = muted;
        }
      }
      break;
    }
    case proto::RoomEvent::kActiveSpeakersChanged: {
      // The list is treated as the full set of speakers: anyone missing from it is marked silent.
      // If "p1" and "p2" were speaking and the next list holds just "p2", "p1" is cleared.
      const auto& speakers = event.active_speakers_changed().participant_identities();
      auto speaking = [&](const std::string& identity) {
        return std::find(speakers.begin(), speakers.end(), identity) != speakers.end();
      };
      local_.speaking = speaking(local_.identity);
      for (auto& remote : remotes_) remote.speaking = speaking(remote.identity);
      out.kind = RoomEventKind::kActiveSpeakersChanged;
      break;
    }
    case proto::RoomEvent::kParticipantNameChanged: {
      const auto& changed = event.participant_name_changed();
      out.kind = RoomEventKind::kParticipantNameChanged;
      out.participant_identity = changed.participant_identity();
      if (ParticipantEntry* participant = find_participant(changed.participant_identity())) {
        participant->name = changed.name();
      }
      break;
    }
    case proto::RoomEvent::kConnectionStateChanged:
      // Stored as well as reported, so connection_state() agrees with the latest such event.
      connection_state_ = from_proto(event.connection_state_changed().state());
      out.kind = RoomEventKind::kConnectionStateChanged;
      out.connection_state = connection_state_;
      break;
    case proto::RoomEvent::kDisconnected:
      // Set here directly, without relying on a separate connection state event.
      connection_state_ = ConnectionState::kDisconnected;
      out.kind = RoomEventKind::kDisconnected;
      out.disconnect_reason = disconnect_reason_name(event.disconnected().reason());
      break;
    // Reported only; the stored connection state follows from the state-changed event instead.
    case proto::RoomEvent::kReconnecting:
      out.kind = RoomEventKind::kReconnecting;
      break;
    case proto::RoomEvent::kReconnected:
      out.kind = RoomEventKind::kReconnected;
      break;
    case proto::RoomEvent::kEos:
      // Changes no state. LiveKitRoom::on_room_event closes the stream when it sees this kind.
      out.kind = RoomEventKind::kEndOfStream;
      break;
    case proto::RoomEvent::kE2EeStateChanged: {
      const auto& changed = event.e2ee_state_changed();
      // Adds or overwrites the participant's entry, keeping the schema's name for the state as
      // text.
      encryption_states_[changed.participant_identity()] =
          proto::EncryptionState_Name(changed.state());
      // There is no event kind of its own for this; readers get the value through
      // encryption_states().
      out.kind = RoomEventKind::kOther;
      break;
    }
    default:
      out.kind = RoomEventKind::kOther;
      break;
  }
  // The branches above push track handles without checking them, so zeros are removed in one
  // place: 7, 0, 9 becomes 7, 9. Callers can then drop each remaining entry.
  released.erase(std::remove(released.begin(), released.end(), std::uint64_t{0}), released.end());
  return out;
}

// Unlike remote publications, a local one has its track handle from the start, since the track
// exists before it is published.
void RoomState::add_local_publication(const proto::OwnedTrackPublication& publication,
                                      std::uint64_t track_handle) {
  local_.publications.push_back(
      {from_proto(publication.info()), publication.handle().id(), track_handle});
}

// The sid is the library's name for the publication, not the track's own name. An empty result
// means no such publication.
std::optional<std::uint64_t> RoomState::local_track_handle(std::string_view publication_sid) const {
  for (const auto& publication : local_.publications) {
    if (publication.info.sid == publication_sid) return publication.track_handle;
  }
  return std::nullopt;
}

// Does nothing for an unknown sid, which can happen if the track was unpublished while the mute
// request was under way.
void RoomState::set_local_publication_muted(std::string_view publication_sid, bool muted) {
  for (auto& publication : local_.publications) {
    if (publication.info.sid == publication_sid) publication.info.muted = muted;
  }
}

Participant RoomState::local_participant() const {
  return snapshot(local_);
}

std::vector<Participant> RoomState::remote_participants() const {
  std::vector<Participant> out;
  out.reserve(remotes_.size());
  for (const auto& remote : remotes_) out.push_back(snapshot(remote));
  return out;
}

// Searches remote participants only, so the local identity gives an empty list. An audio
// publication counts once a track is attached; one that is published but not subscribed is left
// out.
std::vector<std::uint64_t> RoomState::subscribed_audio_tracks(std::string_view identity) const {
  std::vector<std::uint64_t> handles;
  for (const auto& remote : remotes_) {
    if (remote.identity != identity) continue;
    for (const auto& publication : remote.publications) {
      if (publication.info.kind == TrackKind::kAudio && publication.track_handle != 0) {
        handles.push_back(publication.track_handle);
      }
    }
  }
  return handles;
}

// Lists the handles the room itself must release at the end. Nothing is removed from the state, so
// calling this twice gives the same handles again.
std::vector<std::uint64_t> RoomState::all_handles() const {
  std::vector<std::uint64_t> handles;
  auto add = [&](const ParticipantEntry& participant) {
    for (const auto& publication : participant.publications) {
      handles.push_back(publication.handle);
      // Local tracks belong to their track objects, which release them.
      if (&participant != &local_) handles.push_back(publication.track_handle);
    }
    // A participant's own handle follows those of its publications, and the room handle comes last
    // of all.
    handles.push_back(participant.handle);
  };
  for (const auto& remote : remotes_) add(remote);
  add(local_);
  handles.push_back(room_handle_);
  // Unsubscribed remote publications contribute a 0, which is not a handle to drop.
  handles.erase(std::remove(handles.begin(), handles.end(), std::uint64_t{0}), handles.end());
  return handles;
}

// Looks at the local participant first, then the remote ones; null if neither matches. The pointer
// refers to the stored entry, so use it before entries are added or removed.
RoomState::ParticipantEntry* RoomState::find_participant(std::string_view identity) {
  if (identity == local_.identity) return &local_;
  for (auto& remote : remotes_) {
    if (remote.identity == identity) return &remote;
  }
  return nullptr;
}

// Returns a pointer into the participant's list, to be used before that list changes, or null if
// the sid is not there.
RoomState::PublicationEntry* RoomState::find_publication(ParticipantEntry& participant,
                                                         std::string_view sid) {
  for (auto& publication : participant.publications) {
    if (publication.info.sid == sid) return &publication;
  }
  return nullptr;
}

// Builds an independent copy without library handles, so callers can keep it after the room's lock
// is released. It does not follow later events.
Participant RoomState::snapshot(const ParticipantEntry& entry) {
  Participant participant;
  participant.identity = entry.identity;
  participant.name = entry.name;
  participant.speaking = entry.speaking;
  for (const auto& publication : entry.publications)
    participant.publications.push_back(publication.info);
  return participant;
}

}  // namespace tessarin::platform::media::ffi
