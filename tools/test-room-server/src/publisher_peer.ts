// The peer connection on which a client sends its media to the server. The client offers;
// the server answers.
import { SessionDescription, SignalTarget } from "@livekit/protocol";
import type { MediaStreamTrack, RTCPeerConnection } from "werift";
import { closePeerConnection } from "./close_peer_connection.js";
import { log } from "./log.js";
import { RemoteCandidates, trickleLocalCandidates } from "./ice_candidates.js";
import { newPeerConnection } from "./peer_config.js";
import { keepInactiveSections, mediaSections, type MediaSection } from "./sdp_sections.js";
import { SerialQueue } from "./serial_queue.js";
import type { Settings } from "./settings.js";
import type { ResponseMessage } from "./signal_channel.js";

export class PublisherPeer {
  readonly pc: RTCPeerConnection;
  private readonly queue: SerialQueue;
  private readonly remoteCandidates: RemoteCandidates;

  constructor(
    settings: Settings,
    private readonly send: (message: ResponseMessage) => void,
    onTrack: (mid: string, track: MediaStreamTrack) => void,
    private readonly label: string,
  ) {
    this.pc = newPeerConnection(settings);
    this.remoteCandidates = new RemoteCandidates(this.pc, label);
    this.queue = new SerialQueue(`${label} publisher`);
    trickleLocalCandidates(this.pc, SignalTarget.PUBLISHER, send);
    this.pc.ontrack = (event) => {
      onTrack(event.transceiver.mid ?? "", event.track);
    };
  }

  /**
   * Answers an offer. `beforeAnswer` sees the offer's media sections before the answer goes
   * out; `afterAnswer` runs once the answer was sent.
   */
  handleOffer(
    offer: SessionDescription,
    beforeAnswer: (sections: MediaSection[]) => void,
    afterAnswer: (sections: MediaSection[]) => void,
  ): Promise<void> {
    return this.queue.run(async () => {
      const sections = mediaSections(offer.sdp);
      if (process.env.ROOM_SERVER_LOG_SDP === "1") log(`${this.label} publisher offer:\n${offer.sdp}`);
      beforeAnswer(sections);
      // Our stack would recycle an inactive transceiver for a section the client adds, and
      // then lose the section the recycled one belonged to. Every section here is the
      // client's: keep them all.
      for (const transceiver of this.pc.getTransceivers()) (transceiver as { usedForSender: boolean }).usedForSender = true;
      await this.pc.setRemoteDescription({ type: "offer", sdp: offer.sdp });
      await this.remoteCandidates.flush();
      const answer = await this.pc.createAnswer();
      await this.pc.setLocalDescription(answer);
      const sdp = keepInactiveSections(this.pc.localDescription?.sdp ?? answer.sdp);
      if (process.env.ROOM_SERVER_LOG_SDP === "1") log(`${this.label} publisher answer:\n${sdp}`);
      this.send({ case: "answer", value: new SessionDescription({ type: "answer", sdp, id: offer.id }) });
      afterAnswer(sections);
    });
  }

  addCandidate(candidateInit: string): Promise<void> {
    return this.remoteCandidates.add(candidateInit);
  }

  async close(): Promise<void> {
    await closePeerConnection(this.pc);
  }
}
