/*
 * Drives a RoomState with hand-built protobuf messages and checks both what it remembers and what
 * it reports. The fixture starts it from the connect answer made by joined_room(); a test then
 * passes events through apply(), which returns the mapped RoomEvent and puts the handles the state
 * has given up into a list kept by the fixture. Reading the state back after an event shows
 * whether the change was kept. Handle numbers differ within a test, so a wrong number in a failure
 * points at one particular object.
 */
#include "platform/media_room/livekit/room_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tessarin::platform::media::ffi {
namespace {

// Writes through the mutable accessors, which create the submessages on first use, so the same
// helper fills a participant in a connect answer and one inside an event.
void set_participant(proto::OwnedParticipant* participant, std::uint64_t handle,
                     const std::string& identity, const std::string& name) {
  participant->mutable_handle()->set_id(handle);
  participant->mutable_info()->set_identity(identity);
  participant->mutable_info()->set_name(name);
}

void set_publication(proto::OwnedTrackPublication* publication, std::uint64_t handle,
                     const std::string& sid, proto::TrackSource source, bool muted) {
  publication->mutable_handle()->set_id(handle);
  publication->mutable_info()->set_sid(sid);
  // The kind follows from the source: the camera gives video and any other source gives audio, so
  // SOURCE_MICROPHONE becomes KIND_AUDIO.
  publication->mutable_info()->set_kind(source == proto::SOURCE_CAMERA ? proto::KIND_VIDEO
                                                                       : proto::KIND_AUDIO);
  publication->mutable_info()->set_source(source);
  publication->mutable_info()->set_muted(muted);
}

// A room "lobby" joined as "me", with "ann" already there publishing a muted microphone.
proto::ConnectCallback::Result joined_room() {
  // Handles are 1 for the room, 2 for the local participant, 3 for ann and 4 for her publication.
  // AllHandlesEndWithTheRoomsOwn expects exactly these four, so an object added here changes that
  // test too.
  proto::ConnectCallback::Result joined;
  joined.mutable_room()->mutable_handle()->set_id(1);
  joined.mutable_room()->mutable_info()->set_name("lobby");
  set_participant(joined.mutable_local_participant(), 2, "me", "Me");
  auto* ann = joined.add_participants();
  set_participant(ann->mutable_participant(), 3, "ann", "Ann");
  // Starting out muted lets MuteFlagsFollowTheEvents see a real change when the unmute event
  // arrives.
  set_publication(ann->add_publications(), 4, "TR_ann", proto::SOURCE_MICROPHONE, true);
  return joined;
}

class RoomStateTest : public ::testing::Test {
 protected:
  RoomState state{joined_room()};
  // Filled by apply() with the handles the state no longer holds. It lives as long as the fixture,
  // so a test can check it after several events.
  std::vector<std::uint64_t> released;

  RoomEvent apply(const proto::RoomEvent& event) { return state.apply(event, released); }
  // Searches the remote participants by identity and hands back a copy, or nullopt when nobody
  // matches. The copy does not follow later events, so call it again after each apply().
  std::optional<Participant> remote(const std::string& identity) {
    for (auto& participant : state.remote_participants()) {
      if (participant.identity == identity) return participant;
    }
    return std::nullopt;
  }
};

TEST_F(RoomStateTest, StartsFromTheConnectAnswer) {
  EXPECT_EQ(state.name(), "lobby");
  EXPECT_EQ(state.room_handle(), 1u);
  EXPECT_EQ(state.local_participant_handle(), 2u);
  EXPECT_EQ(state.connection_state(), ConnectionState::kConnected);
  EXPECT_EQ(state.local_participant().identity, "me");
  EXPECT_EQ(state.local_participant().name, "Me");
  ASSERT_TRUE(remote("ann"));
  // ASSERT rather than EXPECT, because the lines below index publications[0] and must not run on
  // an empty list.
  ASSERT_EQ(remote("ann")->publications.size(), 1u);
  EXPECT_EQ(remote("ann")->publications[0].source, TrackSource::kMicrophone);
  EXPECT_TRUE(remote("ann")->publications[0].muted);
}

// Follows bob through connect, publish, subscribe and leave. The three handles he collects on the
// way, 10 for himself, 11 for the publication and 12 for the track, must all come out when he
// leaves.
TEST_F(RoomStateTest, ParticipantsComeAndGo) {
  proto::RoomEvent joined;
  set_participant(joined.mutable_participant_connected()->mutable_info(), 10, "bob", "Bob");
  RoomEvent mapped = apply(joined);
  EXPECT_EQ(mapped.kind, RoomEventKind::kParticipantConnected);
  EXPECT_EQ(mapped.participant_identity, "bob");
  ASSERT_TRUE(remote("bob"));
  EXPECT_EQ(remote("bob")->name, "Bob");

  proto::RoomEvent published;
  published.mutable_track_published()->set_participant_identity("bob");
  set_publication(published.mutable_track_published()->mutable_publication(), 11, "TR_bob",
                  proto::SOURCE_MICROPHONE, false);
  EXPECT_EQ(apply(published).kind, RoomEventKind::kTrackPublished);
  proto::RoomEvent subscribed;
  subscribed.mutable_track_subscribed()->set_participant_identity("bob");
  subscribed.mutable_track_subscribed()->mutable_track()->mutable_handle()->set_id(12);
  // Same sid as the publication above, which ties the subscribed track to it.
  subscribed.mutable_track_subscribed()->mutable_track()->mutable_info()->set_sid("TR_bob");
  subscribed.mutable_track_subscribed()->mutable_track()->mutable_info()->set_kind(
      proto::KIND_AUDIO);
  mapped = apply(subscribed);
  EXPECT_EQ(mapped.kind, RoomEventKind::kTrackSubscribed);
  EXPECT_EQ(mapped.participant_identity, "bob");
  EXPECT_EQ(mapped.track_kind, TrackKind::kAudio);
  // Nothing may be released while bob is still in the room, since all his handles are in use.
  EXPECT_TRUE(released.empty());

  proto::RoomEvent left;
  // The event names bob only by identity and carries no handles, so the state has to find the ones
  // to release from what it stored earlier.
  left.mutable_participant_disconnected()->set_participant_identity("bob");
  left.mutable_participant_disconnected()->set_disconnect_reason(proto::CLIENT_INITIATED);
  mapped = apply(left);
  EXPECT_EQ(mapped.kind, RoomEventKind::kParticipantDisconnected);
  EXPECT_EQ(mapped.participant_identity, "bob");
  // The reason reaches the mapped event as text: CLIENT_INITIATED reads "ClientInitiated".
  EXPECT_EQ(mapped.disconnect_reason, "ClientInitiated");
  EXPECT_FALSE(remote("bob"));
  // Sorted first because the order of release is not part of what is checked; only the set 10, 11,
  // 12 counts.
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (std::vector<std::uint64_t>{10, 11, 12}));
  // Only ann from the connect answer remains, which shows that bob's departure did not touch her.
  EXPECT_EQ(state.remote_participants().size(), 1u);
}

// Covers both directions and both sides: ann goes from muted to unmuted, and the local participant
// from unmuted to muted.
TEST_F(RoomStateTest, MuteFlagsFollowTheEvents) {
  proto::OwnedTrackPublication own;
  set_publication(&own, 20, "TR_me", proto::SOURCE_MICROPHONE, false);
  // A local publication comes in through its own call rather than an event. 20 is the
  // publication's handle and 21 the track's, and the lookup by sid must give the track's.
  state.add_local_publication(own, 21);
  // value_or(0) turns a missing track into a plain mismatch, 0 against 21, instead of reading an
  // empty optional.
  EXPECT_EQ(state.local_track_handle("TR_me").value_or(0), 21u);

  proto::RoomEvent unmuted;
  unmuted.mutable_track_unmuted()->set_participant_identity("ann");
  unmuted.mutable_track_unmuted()->set_track_sid("TR_ann");
  EXPECT_EQ(apply(unmuted).kind, RoomEventKind::kTrackUnmuted);
  EXPECT_FALSE(remote("ann")->publications[0].muted);

  proto::RoomEvent muted;
  muted.mutable_track_muted()->set_participant_identity("me");
  muted.mutable_track_muted()->set_track_sid("TR_me");
  RoomEvent mapped = apply(muted);
  EXPECT_EQ(mapped.kind, RoomEventKind::kTrackMuted);
  EXPECT_EQ(mapped.participant_identity, "me");
  // The local participant is not among the remote ones, so an event naming "me" has to be matched
  // against it separately.
  EXPECT_TRUE(state.local_participant().publications[0].muted);
}

// The event carries the complete list of speakers, not a difference. An identity left out of it
// must lose its flag.
TEST_F(RoomStateTest, ActiveSpeakersSetEverySpeakingFlag) {
  proto::RoomEvent speakers;
  speakers.mutable_active_speakers_changed()->add_participant_identities("ann");
  speakers.mutable_active_speakers_changed()->add_participant_identities("me");
  EXPECT_EQ(apply(speakers).kind, RoomEventKind::kActiveSpeakersChanged);
  EXPECT_TRUE(state.local_participant().speaking);
  EXPECT_TRUE(remote("ann")->speaking);

  // The second list is ann alone. Nothing says that "me" stopped speaking; that follows only from
  // its absence, so the state has to clear flags as well as set them.
  speakers.mutable_active_speakers_changed()->clear_participant_identities();
  speakers.mutable_active_speakers_changed()->add_participant_identities("ann");
  apply(speakers);
  EXPECT_FALSE(state.local_participant().speaking);
  EXPECT_TRUE(remote("ann")->speaking);
}

// Two kinds of event move the connection state: a state change carries the new state, while a
// disconnect carries only a reason and implies kDisconnected.
TEST_F(RoomStateTest, ConnectionStateFollowsTheRoom) {
  proto::RoomEvent changed;
  changed.mutable_connection_state_changed()->set_state(proto::CONN_RECONNECTING);
  RoomEvent mapped = apply(changed);
  EXPECT_EQ(mapped.kind, RoomEventKind::kConnectionStateChanged);
  EXPECT_EQ(mapped.connection_state, ConnectionState::kReconnecting);
  EXPECT_EQ(state.connection_state(), ConnectionState::kReconnecting);

  proto::RoomEvent disconnected;
  disconnected.mutable_disconnected()->set_reason(proto::ROOM_DELETED);
  mapped = apply(disconnected);
  EXPECT_EQ(mapped.kind, RoomEventKind::kDisconnected);
  EXPECT_EQ(mapped.disconnect_reason, "RoomDeleted");
  EXPECT_EQ(state.connection_state(), ConnectionState::kDisconnected);
}

TEST_F(RoomStateTest, EventsOutsideTheSchemaReadAsOther) {
  proto::RoomEvent unknown;
  unknown.set_room_handle(1);  // e.g. a data packet: no case this schema names
  EXPECT_EQ(apply(unknown).kind, RoomEventKind::kOther);
  proto::RoomEvent end;
  // Touching the accessor is enough to select this case of the message; it has no fields to fill
  // in.
  end.mutable_eos();
  EXPECT_EQ(apply(end).kind, RoomEventKind::kEndOfStream);
}

// The mapped kind is kOther, so a receiver of mapped events learns nothing specific; the states
// are read from encryption_states() instead.
TEST_F(RoomStateTest, EncryptionStatesAreKeptButNotForwarded) {
  EXPECT_TRUE(state.encryption_states().empty());
  proto::RoomEvent changed;
  changed.mutable_e2ee_state_changed()->set_participant_identity("ann");
  changed.mutable_e2ee_state_changed()->set_state(proto::DECRYPTION_FAILED);
  EXPECT_EQ(apply(changed).kind, RoomEventKind::kOther);
  // The same message is applied again with a new state. The latest one per identity wins, so ann
  // ends as "OK" and not as her earlier failure.
  changed.mutable_e2ee_state_changed()->set_state(proto::OK);
  apply(changed);
  changed.mutable_e2ee_state_changed()->set_participant_identity("me");
  changed.mutable_e2ee_state_changed()->set_state(proto::MISSING_KEY);
  apply(changed);
  EXPECT_EQ(state.encryption_states(),
            (std::map<std::string, std::string>{{"ann", "OK"}, {"me", "MISSING_KEY"}}));
}

// ann already has a microphone publication from the connect answer, yet the list starts empty: a
// publication alone does not count, only a subscribed track does.
TEST_F(RoomStateTest, SubscribedAudioTracksFollowTheSubscription) {
  EXPECT_TRUE(state.subscribed_audio_tracks("ann").empty());
  proto::RoomEvent subscribed;
  subscribed.mutable_track_subscribed()->set_participant_identity("ann");
  subscribed.mutable_track_subscribed()->mutable_track()->mutable_handle()->set_id(30);
  subscribed.mutable_track_subscribed()->mutable_track()->mutable_info()->set_sid("TR_ann");
  subscribed.mutable_track_subscribed()->mutable_track()->mutable_info()->set_kind(
      proto::KIND_AUDIO);
  apply(subscribed);
  EXPECT_EQ(state.subscribed_audio_tracks("ann"), (std::vector<std::uint64_t>{30}));
  EXPECT_TRUE(state.subscribed_audio_tracks("me").empty());

  proto::RoomEvent unsubscribed;
  // Unsubscribing names the track by sid, so handle 30 has to be found through "TR_ann".
  unsubscribed.mutable_track_unsubscribed()->set_participant_identity("ann");
  unsubscribed.mutable_track_unsubscribed()->set_track_sid("TR_ann");
  apply(unsubscribed);
  EXPECT_TRUE(state.subscribed_audio_tracks("ann").empty());
}

TEST_F(RoomStateTest, AllHandlesEndWithTheRoomsOwn) {
  auto handles = state.all_handles();
  ASSERT_FALSE(handles.empty());
  // The room's handle comes last, so a caller that releases the list from front to back lets go of
  // the room after everything that belongs to it.
  EXPECT_EQ(handles.back(), 1u);
  // The order of the other handles is not fixed here, hence the sort before comparing the whole
  // set.
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(handles, (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tessarin::platform::media::ffi
