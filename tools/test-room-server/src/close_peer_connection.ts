// Closes a peer connection without leaving sockets behind. Our WebRTC stack binds the UDP socket
// of each host candidate before it records it on the connection, so a connection closed while it
// gathers candidates never closes the sockets still being bound: they stay open for good, and a
// process holding them never exits. So a close first lets a gathering in progress end.
import type { RTCPeerConnection } from "werift";

/** Gathering host candidates takes milliseconds; past this the connection is closed anyway. */
const gatheringWaitMs = 5000;

export async function closePeerConnection(pc: RTCPeerConnection): Promise<void> {
  const deadline = Date.now() + gatheringWaitMs;
  // Checked again right before closing: a negotiation step may start a new gathering meanwhile.
  while (pc.iceGatheringState === "gathering" && Date.now() < deadline) {
    await new Promise<void>((resolve) => {
      const done = () => {
        clearTimeout(timer);
        subscription.unSubscribe();
        resolve();
      };
      const timer = setTimeout(done, Math.max(0, deadline - Date.now()));
      const subscription = pc.iceGatheringStateChange.subscribe(done);
    });
  }
  await pc.close();
}
