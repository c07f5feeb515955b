// ICE candidates travel in TrickleRequest.candidateInit as the JSON of an RTCIceCandidateInit.
import { SignalTarget, TrickleRequest } from "@livekit/protocol";
import type { RTCIceCandidate, RTCPeerConnection } from "werift";
import { log } from "./log.js";
import type { ResponseMessage } from "./signal_channel.js";

interface CandidateInit {
  candidate?: unknown;
  sdpMid?: unknown;
  sdpMLineIndex?: unknown;
  usernameFragment?: unknown;
}

/** Sends each candidate the peer connection gathers to the client, marked with `target`. */
export function trickleLocalCandidates(
  pc: RTCPeerConnection,
  target: SignalTarget,
  send: (message: ResponseMessage) => void,
): void {
  pc.onIceCandidate.subscribe((candidate: RTCIceCandidate | undefined) => {
    if (!candidate) return;
    send({ case: "trickle", value: new TrickleRequest({ candidateInit: JSON.stringify(candidate.toJSON()), target }) });
  });
}

/** Adds a client's candidate; a malformed one is logged and dropped. */
export async function addRemoteCandidate(pc: RTCPeerConnection, candidateInit: string, label: string): Promise<void> {
  let init: CandidateInit;
  try {
    init = JSON.parse(candidateInit) as CandidateInit;
  } catch {
    log(`${label}: candidate is not JSON`);
    return;
  }
  if (typeof init.candidate !== "string" || init.candidate === "") return; // end of candidates
  try {
    await pc.addIceCandidate({
      candidate: init.candidate,
      sdpMid: typeof init.sdpMid === "string" ? init.sdpMid : undefined,
      sdpMLineIndex: typeof init.sdpMLineIndex === "number" ? init.sdpMLineIndex : undefined,
      usernameFragment: typeof init.usernameFragment === "string" ? init.usernameFragment : undefined,
    });
  } catch (error) {
    log(`${label}: candidate refused: ${String(error)}`);
  }
}

/**
 * Holds a client's candidates until the peer connection has a remote description: clients
 * trickle candidates for their offer before (or while) the offer itself is handled.
 */
export class RemoteCandidates {
  private pending: string[] | undefined = [];

  constructor(
    private readonly pc: RTCPeerConnection,
    private readonly label: string,
  ) {}

  add(candidateInit: string): Promise<void> {
    if (this.pending) {
      this.pending.push(candidateInit);
      return Promise.resolve();
    }
    return addRemoteCandidate(this.pc, candidateInit, this.label);
  }

  /** Called once a remote description is set: adds what was held back. */
  async flush(): Promise<void> {
    const held = this.pending ?? [];
    this.pending = undefined;
    for (const candidate of held) await addRemoteCandidate(this.pc, candidate, this.label);
  }
}
