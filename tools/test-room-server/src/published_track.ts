// A track a participant published, and its forwarding to every subscriber. RTP packets go out
// unchanged except for what each outgoing stream must own (SSRC, payload type, sequence and
// timestamp offsets, header extensions): the payload, encrypted frames included, is never
// touched.
import type { TrackInfo } from "@livekit/protocol";
import type { MediaStreamTrack, RtpPacket } from "werift";
import type { DownTrack } from "./subscriber_peer.js";

/** The RTP audio level header extension's level (0 = loudest .. 127 = silence), in -dBov. */
export const silentLevel = 127;

export class PublishedTrack {
  /** Negotiated on the publisher connection (the offer that carried it was answered). */
  live = false;
  mid = "";
  packetsReceived = 0;
  /** RTP payload bytes received (frame-encrypted media included). */
  bytesReceived = 0;
  /** Running totals of the audio level extension (linear amplitude), never reset. */
  audioLevelSum = 0;
  audioLevelPackets = 0;
  readonly downTracks = new Map<string, DownTrack>();
  private unsubscribe: (() => void) | undefined;
  private levelSum = 0;
  private levelCount = 0;

  constructor(
    readonly info: TrackInfo,
    readonly cid: string,
  ) {}

  get sid(): string {
    return this.info.sid;
  }

  /** Starts forwarding the RTP of the publisher's incoming track. */
  attachSource(source: MediaStreamTrack): void {
    this.unsubscribe?.();
    const { unSubscribe } = source.onReceiveRtp.subscribe((rtp, extensions) => {
      this.forward(rtp, extensions?.["urn:ietf:params:rtp-hdrext:ssrc-audio-level"]);
    });
    this.unsubscribe = unSubscribe;
  }

  detachSource(): void {
    this.unsubscribe?.();
    this.unsubscribe = undefined;
  }

  /** Mean audio level of the packets since the last call, in -dBov; silentLevel when none. */
  takeAudioLevel(): { level: number; samples: number } {
    const samples = this.levelCount;
    const level = samples === 0 ? silentLevel : -20 * Math.log10(this.levelSum / samples);
    this.levelSum = 0;
    this.levelCount = 0;
    return { level: Math.min(silentLevel, Math.max(0, level)), samples };
  }

  private forward(rtp: RtpPacket, audioLevel: unknown): void {
    this.packetsReceived += 1;
    this.bytesReceived += rtp.payload.length;
    if (isAudioLevel(audioLevel)) {
      const amplitude = 10 ** (-audioLevel.level / 20);
      this.audioLevelSum += amplitude;
      this.audioLevelPackets += 1;
      if (!this.info.muted) {
        this.levelSum += amplitude;
        this.levelCount += 1;
      }
    }
    for (const down of this.downTracks.values()) {
      if (down.paused) continue;
      const copy = rtp.clone();
      copy.header.extensions = [];
      down.packetsSent += 1;
      void down.sender.sendRtp(copy);
    }
  }
}

function isAudioLevel(value: unknown): value is { level: number } {
  return typeof value === "object" && value !== null && typeof (value as { level?: unknown }).level === "number";
}
