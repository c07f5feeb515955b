// A participant made of a signalling client and two werift peer connections, doing what a
// LiveKit client does: publisher connection offered by the client, subscriber connection
// answered by it, tracks announced with AddTrackRequest before they are negotiated.
import {
  AddTrackRequest,
  Encryption_Type,
  LeaveRequest,
  MuteTrackRequest,
  SessionDescription,
  SignalTarget,
  TrackSource,
  TrackType,
  TrickleRequest,
  type JoinResponse,
  type TrackInfo,
} from "@livekit/protocol";
import { randomBytes, randomUUID } from "node:crypto";
import { MediaStream, MediaStreamTrack, RtpHeader, RtpPacket, type RTCPeerConnection, type RTCRtpTransceiver } from "werift";
import { closePeerConnection } from "../../src/close_peer_connection.js";
import { RemoteCandidates } from "../../src/ice_candidates.js";
import { newPeerConnection } from "../../src/peer_config.js";
import { SerialQueue } from "../../src/serial_queue.js";
import type { RoomServerProcess } from "./room_server_process.js";
import { SignalClient, type Response } from "./signal_client.js";

const audioLevelUri = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
const clientIce = { iceHostAddresses: [], iceOnlyAddress: "" };

export interface ReceivedTrack {
  streamId: string;
  payloads: Buffer[];
}

export interface LocalAudio {
  info: TrackInfo;
  /** Sends one RTP packet with `payload` and, when given, an audio level (0 loud .. 127 silent). */
  send(payload: Buffer, audioLevel?: number): void;
}

export class WeriftParticipant {
  readonly publisher: RTCPeerConnection = newPeerConnection(clientIce);
  readonly subscriber: RTCPeerConnection = newPeerConnection(clientIce);
  /** Remote tracks by the track id of their msid (the publication's track sid). */
  readonly received = new Map<string, ReceivedTrack>();
  private readonly publisherCandidates = new RemoteCandidates(this.publisher, "test publisher");
  private readonly subscriberCandidates = new RemoteCandidates(this.subscriber, "test subscriber");
  private publisherOfferId = 0;
  private readonly answers = new SerialQueue("test subscriber");
  private closed = false;

  private constructor(
    readonly signal: SignalClient,
    readonly join: JoinResponse,
  ) {}

  static async join(server: RoomServerProcess, identity: string, room: string): Promise<WeriftParticipant> {
    const signal = await SignalClient.connect(server.url, await server.token(identity, room));
    const participant = new WeriftParticipant(signal, await signal.next("join"));
    participant.wire();
    // Like LiveKit clients: the publisher connection carries the data channel from the start.
    participant.publisher.createDataChannel("_reliable");
    await participant.negotiatePublisher();
    return participant;
  }

  get sid(): string {
    return this.join.participant?.sid ?? "";
  }

  async publishAudio(encryption = Encryption_Type.NONE): Promise<LocalAudio> {
    const cid = randomUUID();
    this.signal.send({
      case: "addTrack",
      value: new AddTrackRequest({ cid, name: "mic", type: TrackType.AUDIO, source: TrackSource.MICROPHONE, encryption }),
    });
    const published = await this.signal.next("trackPublished", (response) => response.cid === cid);
    const track = new MediaStreamTrack({ kind: "audio" });
    const transceiver = this.publisher.addTransceiver(track, {
      direction: "sendonly",
      streams: [new MediaStream({ id: `stream-${cid}` })],
    });
    (transceiver.sender as { trackId: string }).trackId = cid;
    await this.negotiatePublisher();
    const info = published.track;
    if (!info) throw new Error("trackPublished without track");
    return { info, send: sender(transceiver) };
  }

  mute(trackSid: string, muted: boolean): void {
    this.signal.send({ case: "mute", value: new MuteTrackRequest({ sid: trackSid, muted }) });
  }

  /** Waits until `count` packets of the track arrived. */
  async waitForPackets(trackSid: string, count: number, timeoutMs = 10000): Promise<Buffer[]> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const payloads = this.received.get(trackSid)?.payloads ?? [];
      if (payloads.length >= count) return payloads;
      if (Date.now() > deadline) throw new Error(`only ${payloads.length} of ${count} packets of ${trackSid} arrived`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  /** Waits until the peer connection is connected (media sent before that is lost). */
  async connected(which: "publisher" | "subscriber", timeoutMs = 10000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    for (const pc of [which === "publisher" ? this.publisher : this.subscriber]) {
      while (pc.connectionState !== "connected") {
        if (Date.now() > deadline) throw new Error(`peer connection still ${pc.connectionState}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    }
  }

  leave(): void {
    this.signal.send({ case: "leave", value: new LeaveRequest({}) });
  }

  async close(): Promise<void> {
    this.closed = true;
    this.signal.close();
    await Promise.allSettled([closePeerConnection(this.publisher), closePeerConnection(this.subscriber)]);
  }

  private wire(): void {
    const trickle = (pc: RTCPeerConnection, target: SignalTarget) => {
      pc.onIceCandidate.subscribe((candidate) => {
        if (!candidate) return;
        this.signal.send({ case: "trickle", value: new TrickleRequest({ candidateInit: JSON.stringify(candidate.toJSON()), target }) });
      });
    };
    trickle(this.publisher, SignalTarget.PUBLISHER);
    trickle(this.subscriber, SignalTarget.SUBSCRIBER);
    this.subscriber.ontrack = ({ track, streams, transceiver }) => {
      const trackId = transceiver.receiver.remoteTrackId ?? track.id ?? "";
      const entry: ReceivedTrack = { streamId: streams[0]?.id ?? "", payloads: [] };
      this.received.set(trackId, entry);
      track.onReceiveRtp.subscribe((rtp) => entry.payloads.push(rtp.payload));
    };
    const handle = (message: Response | undefined) => {
      if (message?.case === "trickle") {
        const pending = message.value.target === SignalTarget.SUBSCRIBER ? this.subscriberCandidates : this.publisherCandidates;
        void pending.add(message.value.candidateInit);
      } else if (message?.case === "offer") {
        const offer = message.value;
        void this.answers.run(() => this.answerSubscriber(offer));
      }
    };
    // Messages that came in the same read as the JoinResponse are already recorded.
    for (const message of this.signal.received) handle(message);
    this.signal.socket.on("message", () => {
      handle(this.signal.received.at(-1));
    });
  }

  private async answerSubscriber(offer: SessionDescription): Promise<void> {
    if (this.closed) return;
    await this.subscriber.setRemoteDescription({ type: "offer", sdp: offer.sdp });
    await this.subscriberCandidates.flush();
    const answer = await this.subscriber.createAnswer();
    await this.subscriber.setLocalDescription(answer);
    const sdp = this.subscriber.localDescription?.sdp ?? answer.sdp;
    this.signal.send({ case: "answer", value: new SessionDescription({ type: "answer", sdp, id: offer.id }) });
  }

  private async negotiatePublisher(): Promise<void> {
    const offer = await this.publisher.createOffer();
    await this.publisher.setLocalDescription(offer);
    const id = ++this.publisherOfferId;
    const sdp = this.publisher.localDescription?.sdp ?? offer.sdp;
    this.signal.send({ case: "offer", value: new SessionDescription({ type: "offer", sdp, id }) });
    const answer = await this.signal.next("answer", (response) => response.id === id);
    await this.publisher.setRemoteDescription({ type: "answer", sdp: answer.sdp });
    await this.publisherCandidates.flush();
  }
}

function sender(transceiver: RTCRtpTransceiver): (payload: Buffer, audioLevel?: number) => void {
  let sequenceNumber = randomBytes(2).readUInt16BE(0);
  let timestamp = randomBytes(4).readUInt32BE(0);
  return (payload, audioLevel) => {
    const levelId = transceiver.headerExtensions.find((extension) => extension.uri === audioLevelUri)?.id;
    const extensions =
      audioLevel !== undefined && levelId !== undefined ? [{ id: levelId, payload: Buffer.from([0x80 | (audioLevel & 0x7f)]) }] : [];
    const header = new RtpHeader({ payloadType: 111, sequenceNumber, timestamp, marker: false, extension: extensions.length > 0, extensions });
    sequenceNumber = (sequenceNumber + 1) & 0xffff;
    timestamp = (timestamp + 960) >>> 0;
    void transceiver.sender.sendRtp(new RtpPacket(header, payload));
  };
}
