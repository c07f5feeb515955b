// One joined participant: its signalling channel, its two peer connections, its published
// tracks and what it is subscribed to.
import {
  AddTrackRequest,
  DisconnectReason,
  LeaveRequest,
  LeaveRequest_Action,
  MuteTrackRequest,
  ParticipantInfo,
  ParticipantInfo_State,
  ParticipantPermission,
  Pong,
  TrackInfo,
  TrackPublishedResponse,
  TrackSource,
  TrackType,
  TrackUnpublishedResponse,
  SignalTarget,
} from "@livekit/protocol";
import type { MediaStreamTrack } from "werift";
import type { RoomGrant } from "./access_token.js";
import { newSid } from "./ids.js";
import { log } from "./log.js";
import { PublishedTrack } from "./published_track.js";
import { PublisherPeer } from "./publisher_peer.js";
import { sendsMedia, type MediaSection } from "./sdp_sections.js";
import type { Settings } from "./settings.js";
import type { RequestMessage, ResponseMessage, SignalChannel } from "./signal_channel.js";
import { SubscriberPeer } from "./subscriber_peer.js";

/** What a participant tells its room. */
export interface RoomEvents {
  trackLive(participant: Participant, track: PublishedTrack): void;
  trackUnpublished(participant: Participant, track: PublishedTrack): void;
  participantChanged(participant: Participant): void;
  participantLeft(participant: Participant, reason: DisconnectReason): void;
  subscriptionChanged(participant: Participant, trackSids: string[], subscribe: boolean): void;
}

export class Participant {
  readonly sid = newSid("PA_");
  readonly joinedAtMs = Date.now();
  readonly publisher: PublisherPeer;
  readonly subscriber: SubscriberPeer;
  /** Published tracks by track sid. */
  readonly tracks = new Map<string, PublishedTrack>();
  state = ParticipantInfo_State.JOINED;
  speaking = false;
  /** The level last reported for this participant while it speaks (0..1). */
  speakingLevel = 0;
  quietWindows = 0;
  private version = 1;
  private readonly pendingByCid = new Map<string, PublishedTrack>();
  private readonly sourceByMid = new Map<string, MediaStreamTrack>();
  private left = false;

  constructor(
    readonly grant: RoomGrant,
    readonly autoSubscribe: boolean,
    readonly clientProtocol: number,
    readonly channel: SignalChannel,
    private readonly settings: Settings,
    private readonly room: RoomEvents,
  ) {
    const label = `${grant.room}/${grant.identity}`;
    const send = (message: ResponseMessage) => {
      channel.send(message);
    };
    this.publisher = new PublisherPeer(settings, send, (mid, source) => {
      this.attachSource(mid, source);
    }, label);
    this.subscriber = new SubscriberPeer(settings, send, label);
    this.publisher.pc.connectionStateChange.subscribe((state) => {
      if (state === "connected" && this.state === ParticipantInfo_State.JOINED) {
        this.state = ParticipantInfo_State.ACTIVE;
        this.changed();
      }
    });
    channel.onRequest((message) => {
      this.handle(message);
    });
    channel.onClose(() => {
      this.room.participantLeft(this, DisconnectReason.CLIENT_INITIATED);
    });
  }

  get identity(): string {
    return this.grant.identity;
  }

  info(): ParticipantInfo {
    return new ParticipantInfo({
      sid: this.sid,
      identity: this.grant.identity,
      name: this.grant.name,
      metadata: this.grant.metadata,
      state: this.state,
      tracks: [...this.tracks.values()].filter((track) => track.live).map((track) => track.info),
      joinedAt: BigInt(Math.floor(this.joinedAtMs / 1000)),
      joinedAtMs: BigInt(this.joinedAtMs),
      version: this.version,
      permission: new ParticipantPermission({
        canPublish: this.grant.canPublish,
        canSubscribe: this.grant.canSubscribe,
        canPublishData: this.grant.canPublishData,
      }),
      isPublisher: [...this.tracks.values()].some((track) => track.live),
      clientProtocol: this.clientProtocol,
    });
  }

  /** Sends a leave with `reason` and closes the connection (a server-side disconnect). */
  sendLeave(reason: DisconnectReason): void {
    this.channel.send({
      case: "leave",
      value: new LeaveRequest({ canReconnect: false, reason, action: LeaveRequest_Action.DISCONNECT }),
    });
    setTimeout(() => {
      this.channel.close();
    }, 100);
  }

  /** Tears the participant down once; the room has already taken it out. */
  async close(): Promise<void> {
    if (this.left) return;
    this.left = true;
    this.state = ParticipantInfo_State.DISCONNECTED;
    for (const track of this.tracks.values()) track.detachSource();
    this.channel.close();
    await Promise.allSettled([this.publisher.close(), this.subscriber.close()]);
  }

  private changed(): void {
    this.version += 1;
    this.room.participantChanged(this);
  }

  private handle(message: RequestMessage): void {
    if (this.left) return;
    switch (message.case) {
      case "offer":
        void this.publisher.handleOffer(
          message.value,
          (sections) => {
            this.matchSections(sections);
          },
          (sections) => {
            this.afterPublisherAnswer(sections);
          },
        );
        break;
      case "answer":
        void this.subscriber.handleAnswer(message.value);
        break;
      case "trickle":
        if (message.value.target === SignalTarget.SUBSCRIBER) void this.subscriber.addCandidate(message.value.candidateInit);
        else void this.publisher.addCandidate(message.value.candidateInit);
        break;
      case "addTrack":
        this.addTrack(message.value);
        break;
      case "mute":
        this.mute(message.value);
        break;
      case "subscription":
        this.room.subscriptionChanged(this, message.value.trackSids, message.value.subscribe);
        break;
      case "trackSetting":
        this.room.subscriptionChanged(this, message.value.trackSids, !message.value.disabled);
        break;
      case "leave":
        this.room.participantLeft(this, DisconnectReason.CLIENT_INITIATED);
        break;
      case "ping":
        this.channel.send({ case: "pong", value: BigInt(Date.now()) });
        break;
      case "pingReq":
        this.channel.send({
          case: "pongResp",
          value: new Pong({ lastPingTimestamp: message.value.timestamp, timestamp: BigInt(Date.now()) }),
        });
        break;
      default:
        // Requests this server does not act on (metadata, layers, data tracks, sync state...).
        break;
    }
  }

  private addTrack(request: AddTrackRequest): void {
    if (!this.grant.canPublish) {
      log(`${this.identity}: publishing not permitted, track ${request.cid} ignored`);
      return;
    }
    const existing = this.pendingByCid.get(request.cid) ?? [...this.tracks.values()].find((t) => t.cid === request.cid);
    if (existing) {
      this.channel.send({ case: "trackPublished", value: new TrackPublishedResponse({ cid: request.cid, track: existing.info }) });
      return;
    }
    const info = new TrackInfo({
      sid: newSid("TR_"),
      type: request.type,
      name: request.name,
      muted: request.muted,
      source: request.source === TrackSource.UNKNOWN && request.type === TrackType.AUDIO ? TrackSource.MICROPHONE : request.source,
      mimeType: request.type === TrackType.AUDIO ? "audio/opus" : "",
      disableRed: request.disableRed,
      encryption: request.encryption,
      stream: request.stream,
      audioFeatures: request.audioFeatures,
      width: request.width,
      height: request.height,
    });
    const track = new PublishedTrack(info, request.cid);
    this.pendingByCid.set(request.cid, track);
    this.tracks.set(info.sid, track);
    this.channel.send({ case: "trackPublished", value: new TrackPublishedResponse({ cid: request.cid, track: info }) });
  }

  /** Ties the offer's media sections to pending publications by the msid's track id (the cid). */
  private matchSections(sections: MediaSection[]): void {
    for (const section of sections) {
      if (!sendsMedia(section) || section.kind === "application") continue;
      const already = [...this.tracks.values()].find((track) => track.mid === section.mid && track.mid !== "");
      if (already) continue;
      let track = this.pendingByCid.get(section.trackId);
      if (!track) {
        // A client whose msid does not carry the cid: take the oldest pending track of that kind.
        const type = section.kind === "audio" ? TrackType.AUDIO : TrackType.VIDEO;
        track = [...this.pendingByCid.values()].find((candidate) => candidate.info.type === type && candidate.mid === "");
      }
      if (!track) continue;
      track.mid = section.mid;
      track.info.mid = section.mid;
    }
  }

  private afterPublisherAnswer(sections: MediaSection[]): void {
    for (const section of sections) {
      const track = [...this.tracks.values()].find((candidate) => candidate.mid === section.mid && candidate.mid !== "");
      if (!track) continue;
      if (sendsMedia(section) && !track.live) {
        track.live = true;
        this.pendingByCid.delete(track.cid);
        const source = this.sourceByMid.get(section.mid);
        if (source) track.attachSource(source);
        this.changed();
        this.room.trackLive(this, track);
      } else if (!sendsMedia(section) && track.live) {
        this.unpublish(track);
      }
    }
  }

  private unpublish(track: PublishedTrack): void {
    track.detachSource();
    track.live = false;
    this.tracks.delete(track.sid);
    this.channel.send({ case: "trackUnpublished", value: new TrackUnpublishedResponse({ trackSid: track.sid }) });
    this.room.trackUnpublished(this, track);
    this.changed();
  }

  private attachSource(mid: string, source: MediaStreamTrack): void {
    this.sourceByMid.set(mid, source);
    const track = [...this.tracks.values()].find((candidate) => candidate.mid === mid);
    if (track?.live) track.attachSource(source);
  }

  private mute(request: MuteTrackRequest): void {
    const track = this.tracks.get(request.sid);
    if (!track) {
      log(`${this.identity}: mute of unknown track ${request.sid}`);
      return;
    }
    if (track.info.muted === request.muted) return;
    track.info.muted = request.muted;
    if (track.live) this.changed();
  }
}
