// The peer connection on which the server sends the room's media to a client. The server
// offers whenever the set of forwarded tracks changes; the client answers.
import { SessionDescription, SignalTarget } from "@livekit/protocol";
import { MediaStream, MediaStreamTrack, type RTCPeerConnection, type RTCRtpSender, type RTCRtpTransceiver } from "werift";
import { closePeerConnection } from "./close_peer_connection.js";
import { RemoteCandidates, trickleLocalCandidates } from "./ice_candidates.js";
import { log } from "./log.js";
import { newPeerConnection } from "./peer_config.js";
import { keepInactiveSections } from "./sdp_sections.js";
import { SerialQueue } from "./serial_queue.js";
import type { Settings } from "./settings.js";
import type { ResponseMessage } from "./signal_channel.js";

export interface DownTrack {
  readonly transceiver: RTCRtpTransceiver;
  readonly sender: RTCRtpSender;
  /** Set by the subscriber's track settings; a paused down track forwards nothing. */
  paused: boolean;
  packetsSent: number;
}

export class SubscriberPeer {
  readonly pc: RTCPeerConnection;
  private readonly queue: SerialQueue;
  private readonly remoteCandidates: RemoteCandidates;
  private offerId = 0;
  private awaitingAnswer = false;
  private negotiateAgain = false;
  private negotiationScheduled = false;
  private closed = false;

  constructor(
    settings: Settings,
    private readonly send: (message: ResponseMessage) => void,
    private readonly label: string,
  ) {
    this.pc = newPeerConnection(settings);
    this.remoteCandidates = new RemoteCandidates(this.pc, label);
    this.queue = new SerialQueue(`${label} subscriber`);
    trickleLocalCandidates(this.pc, SignalTarget.SUBSCRIBER, send);
  }

  /**
   * Adds a send-only section for one published track. The msid carries
   * "<participant sid>|<track sid>" as the stream and the track sid as the track, the
   * way clients find the publication a remote track belongs to.
   */
  addDownTrack(kind: "audio" | "video", participantSid: string, trackSid: string): DownTrack {
    const track = new MediaStreamTrack({ kind, id: trackSid });
    const transceiver = this.pc.addTransceiver(track, {
      direction: "sendonly",
      streams: [new MediaStream({ id: `${participantSid}|${trackSid}` })],
    });
    (transceiver.sender as { trackId: string }).trackId = trackSid;
    this.scheduleNegotiation();
    return { transceiver, sender: transceiver.sender, paused: false, packetsSent: 0 };
  }

  removeDownTrack(down: DownTrack): void {
    if (this.closed) return;
    try {
      this.pc.removeTrack(down.sender);
    } catch (error) {
      log(`${this.label}: remove track: ${String(error)}`);
    }
    this.scheduleNegotiation();
  }

  handleAnswer(answer: SessionDescription): Promise<void> {
    return this.queue.run(async () => {
      if (!this.awaitingAnswer) {
        log(`${this.label}: answer without an offer ignored`);
        return;
      }
      if (answer.id !== 0 && answer.id !== this.offerId) {
        log(`${this.label}: answer ${answer.id} for an older offer ignored`);
        return;
      }
      await this.pc.setRemoteDescription({ type: "answer", sdp: answer.sdp });
      await this.remoteCandidates.flush();
      this.awaitingAnswer = false;
      if (this.negotiateAgain) {
        this.negotiateAgain = false;
        await this.offer();
      }
    });
  }

  addCandidate(candidateInit: string): Promise<void> {
    return this.remoteCandidates.add(candidateInit);
  }

  async close(): Promise<void> {
    this.closed = true;
    await closePeerConnection(this.pc);
  }

  private scheduleNegotiation(): void {
    if (this.negotiationScheduled || this.closed) return;
    this.negotiationScheduled = true;
    setImmediate(() => {
      this.negotiationScheduled = false;
      void this.queue.run(async () => {
        if (this.awaitingAnswer) {
          this.negotiateAgain = true;
          return;
        }
        await this.offer();
      });
    });
  }

  private async offer(): Promise<void> {
    if (this.closed) return;
    const offer = await this.pc.createOffer();
    await this.pc.setLocalDescription(offer);
    this.awaitingAnswer = true;
    this.offerId += 1;
    const sdp = keepInactiveSections(this.pc.localDescription?.sdp ?? offer.sdp);
    this.send({ case: "offer", value: new SessionDescription({ type: "offer", sdp, id: this.offerId }) });
  }
}
