// A room: its participants, who receives which track, participant updates and active speakers.
import {
  DisconnectReason,
  ParticipantInfo_State,
  ParticipantUpdate,
  Room as RoomInfo,
  SpeakerInfo,
  SpeakersChanged,
  TrackType,
} from "@livekit/protocol";
import { newSid } from "./ids.js";
import { log } from "./log.js";
import type { Participant, RoomEvents } from "./participant.js";
import type { PublishedTrack } from "./published_track.js";

/** Louder than this (in -dBov, smaller is louder) counts as speaking. */
export const speakingLevel = 50;
/** A speaker turns quiet after this many quiet measuring windows in a row. */
const quietWindowsToStop = 3;

export class Room implements RoomEvents {
  readonly sid = newSid("RM_");
  readonly createdAtMs = Date.now();
  readonly participants = new Map<string, Participant>();
  private readonly speakerTimer: NodeJS.Timeout;
  private closed = false;

  constructor(
    readonly name: string,
    speakerIntervalMs: number,
    private readonly onEmpty: (room: Room) => void,
  ) {
    this.speakerTimer = setInterval(() => {
      this.updateSpeakers();
    }, speakerIntervalMs);
  }

  info(): RoomInfo {
    const participants = [...this.participants.values()];
    return new RoomInfo({
      sid: this.sid,
      name: this.name,
      emptyTimeout: 300,
      departureTimeout: 20,
      creationTime: BigInt(Math.floor(this.createdAtMs / 1000)),
      creationTimeMs: BigInt(this.createdAtMs),
      numParticipants: participants.length,
      numPublishers: participants.filter((p) => [...p.tracks.values()].some((t) => t.live)).length,
    });
  }

  byIdentity(identity: string): Participant | undefined {
    return [...this.participants.values()].find((participant) => participant.identity === identity);
  }

  /** Adds a participant whose JoinResponse was sent: tells the others and subscribes it. */
  add(participant: Participant): void {
    this.participants.set(participant.sid, participant);
    this.broadcastUpdate(participant);
    // Speaker changes are sent only when they change: a newcomer learns who already speaks.
    const speaking = this.others(participant).filter((other) => other.speaking);
    if (speaking.length > 0) {
      const speakers = speaking.map((other) => new SpeakerInfo({ sid: other.sid, level: other.speakingLevel, active: true }));
      participant.channel.send({ case: "speakersChanged", value: new SpeakersChanged({ speakers }) });
    }
    if (!participant.autoSubscribe || !participant.grant.canSubscribe) return;
    for (const other of this.participants.values()) {
      if (other === participant) continue;
      for (const track of other.tracks.values()) {
        if (track.live) this.subscribe(participant, other, track);
      }
    }
  }

  others(participant: Participant): Participant[] {
    return [...this.participants.values()].filter((other) => other !== participant);
  }

  trackLive(publisher: Participant, track: PublishedTrack): void {
    log(`${this.name}: ${publisher.identity} published ${track.sid} (${track.info.name})`);
    for (const other of this.others(publisher)) {
      if (other.autoSubscribe && other.grant.canSubscribe) this.subscribe(other, publisher, track);
    }
  }

  trackUnpublished(_publisher: Participant, track: PublishedTrack): void {
    for (const [subscriberSid, down] of track.downTracks) {
      this.participants.get(subscriberSid)?.subscriber.removeDownTrack(down);
    }
    track.downTracks.clear();
  }

  participantChanged(participant: Participant): void {
    if (this.participants.has(participant.sid)) this.broadcastUpdate(participant);
  }

  subscriptionChanged(subscriber: Participant, trackSids: string[], subscribe: boolean): void {
    for (const sid of trackSids) {
      const publisher = [...this.participants.values()].find((p) => p.tracks.has(sid));
      const track = publisher?.tracks.get(sid);
      if (!publisher || !track || publisher === subscriber) continue;
      const down = track.downTracks.get(subscriber.sid);
      if (subscribe && !down && track.live && subscriber.grant.canSubscribe) this.subscribe(subscriber, publisher, track);
      if (down) down.paused = !subscribe;
    }
  }

  participantLeft(participant: Participant, reason: DisconnectReason): void {
    if (!this.participants.delete(participant.sid)) return;
    log(`${this.name}: ${participant.identity} left (${DisconnectReason[reason]})`);
    for (const track of participant.tracks.values()) this.trackUnpublished(participant, track);
    for (const other of this.participants.values()) {
      for (const track of other.tracks.values()) track.downTracks.delete(participant.sid);
    }
    const info = participant.info();
    info.state = ParticipantInfo_State.DISCONNECTED;
    info.disconnectReason = reason;
    info.tracks = [];
    for (const other of this.participants.values()) {
      other.channel.send({ case: "update", value: new ParticipantUpdate({ participants: [info] }) });
    }
    void participant.close();
    if (this.participants.size === 0) this.close();
  }

  /** Ends the room: every participant gets a leave with `reason`. */
  remove(reason: DisconnectReason): void {
    for (const participant of [...this.participants.values()]) {
      participant.sendLeave(reason);
      this.participants.delete(participant.sid);
      setTimeout(() => void participant.close(), 200);
    }
    this.close();
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    clearInterval(this.speakerTimer);
    this.onEmpty(this);
  }

  private subscribe(subscriber: Participant, publisher: Participant, track: PublishedTrack): void {
    if (track.downTracks.has(subscriber.sid)) return;
    const kind = track.info.type === TrackType.AUDIO ? "audio" : "video";
    track.downTracks.set(subscriber.sid, subscriber.subscriber.addDownTrack(kind, publisher.sid, track.sid));
  }

  private broadcastUpdate(participant: Participant): void {
    const update = new ParticipantUpdate({ participants: [participant.info()] });
    for (const other of this.others(participant)) other.channel.send({ case: "update", value: update });
  }

  /** Recomputes who speaks from the audio levels and sends the changes to everyone. */
  private updateSpeakers(): void {
    const changed: SpeakerInfo[] = [];
    for (const participant of this.participants.values()) {
      let loudest = 127;
      let samples = 0;
      for (const track of participant.tracks.values()) {
        if (track.info.type !== TrackType.AUDIO) continue;
        const measured = track.takeAudioLevel();
        samples += measured.samples;
        if (measured.samples > 0) loudest = Math.min(loudest, measured.level);
      }
      const loud = samples > 0 && loudest <= speakingLevel;
      participant.quietWindows = loud ? 0 : participant.quietWindows + 1;
      const speaking = loud || (participant.speaking && participant.quietWindows < quietWindowsToStop);
      if (speaking !== participant.speaking) {
        participant.speaking = speaking;
        participant.speakingLevel = speaking ? 10 ** (-loudest / 20) : 0;
        changed.push(new SpeakerInfo({ sid: participant.sid, level: participant.speakingLevel, active: speaking }));
      }
    }
    if (changed.length === 0) return;
    const message = new SpeakersChanged({ speakers: changed });
    for (const participant of this.participants.values()) participant.channel.send({ case: "speakersChanged", value: message });
  }
}
