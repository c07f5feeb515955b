// Closing a peer connection at any moment of its candidate gathering leaves no socket open (a
// socket left open keeps the process, server or test, from ever exiting).
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { closePeerConnection } from "../src/close_peer_connection.js";
import { newPeerConnection } from "../src/peer_config.js";

const openUdpSockets = () => process.getActiveResourcesInfo().filter((resource) => resource === "UDPWrap").length;
const microtasks = async (count: number) => {
  for (let i = 0; i < count; i++) await Promise.resolve();
};
const macrotask = () => new Promise((resolve) => setImmediate(resolve));

describe("closing a peer connection", () => {
  // In the first microtasks after setLocalDescription the sockets are being bound but are not yet
  // recorded on the connection: a plain close at the first three moments left two of them open.
  const moments: [string, () => Promise<unknown>][] = [
    ["right after setLocalDescription", () => microtasks(1)],
    ["while sockets are being bound", () => microtasks(5)],
    ["later while gathering", () => microtasks(20)],
    ["a task into gathering", macrotask],
    ["after gathering", () => new Promise((resolve) => setTimeout(resolve, 50))],
  ];
  for (const [moment, wait] of moments) {
    it(`leaves no socket open when closed ${moment}`, async () => {
      const before = openUdpSockets();
      const pc = newPeerConnection({ iceHostAddresses: ["127.0.0.1"], iceOnlyAddress: "" });
      pc.createDataChannel("_reliable");
      const offer = await pc.createOffer();
      // Left to fail on its own: it may end after the close.
      void pc.setLocalDescription(offer).catch(() => undefined);
      await wait();
      await closePeerConnection(pc);
      // Closed sockets leave the list once their close callbacks ran; a leaked one never does.
      for (let waited = 0; openUdpSockets() > before && waited < 2000; waited += 20) await new Promise((resolve) => setTimeout(resolve, 20));
      assert.equal(pc.connectionState, "closed");
      assert.equal(openUdpSockets() - before, 0);
    });
  }
});
